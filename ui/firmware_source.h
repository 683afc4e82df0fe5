// The firmware source group box: the radio buttons that choose between the built-in image and
// the external list. The buttons are made anew for every chip pick; they are tied to the
// source value, and a choice goes out as a signal. UI thread only.
#pragma once

#include "ui/bound_value.h"

#include <QGroupBox>

class QButtonGroup;

class FirmwareSourceBox : public QGroupBox {
    Q_OBJECT
public:
    // `source` is the bound firmware source; `tab_start` is the control that Tab leaves for
    // the first radio button.
    FirmwareSourceBox(const QString& caption, BoundText source, QWidget* tab_start,
                      QWidget* parent = nullptr);

    // Destroys the radio buttons and makes new ones: "烧录内置MicroPython固件" and
    // "使用外部固件" when the built-in image is offered, else "使用外部固件" alone. The one
    // whose value the source holds is selected.
    void rebuild(bool builtin_offered);

signals:
    // The operator chose a source with a radio button, in whatever way, once per choice, also
    // when it is the source already chosen; the source already holds its value.
    void chosen();

private:
    void choose(const QString& value);

    BoundText source_;
    QWidget* tab_start_;
    QButtonGroup* group_;         // the radio buttons of the moment
    bool showing_source_ = false; // the buttons follow a source set from code
};
