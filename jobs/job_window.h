// What crosses between a running job and the window, declared once.
//
// A job's worker asks the window for the operator's selections and hands it lines and the
// result; the application object implements this interface and the job controller is built
// on it. Every member runs on the UI thread: the worker never calls them itself but posts
// them through the controller's UI link, which drops whatever is still waiting once the
// window has gone.
#pragma once

#include "core/firmware_row_values.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// The operator's selections at one moment, read whole on the UI thread.
struct JobSelections {
    QString chip;
    QString baud;
    QString firmware_mode;
    QList<FirmwareRowValues> rows; // the external firmware list, in display order
};

class JobWindow {
public:
    // The selections as they stand now: read once, when a job builds its command line.
    virtual JobSelections current_selections() const = 0;
    // The chip selected now: read for each line that reports a failure to reach the device.
    virtual QString current_chip() const = 0;

    // A line of the tool's output that the filter passed, with its line end.
    virtual void append_output(const QString& text) = 0;
    // The tool ran to its end with `return_code` (see exit_code_report()).
    virtual void flashing_done(qint64 return_code) = 0;
    virtual void erase_done(qint64 return_code) = 0;
    // The job failed before the tool could end by itself, with the failure's own text.
    virtual void flashing_error(const QString& error_msg) = 0;

protected:
    ~JobWindow() = default;
};
