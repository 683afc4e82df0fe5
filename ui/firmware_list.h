// The external firmware list: up to three rows, each with a tick, an image path, a browse
// button, a flash address and a remove button. The widget is the rows' container; it keeps
// the rows in display order, each at the grid row of its position, renumbers them after a
// removal, keeps them in the tab chain in screen order and names their controls for screen
// readers. It decides nothing: the buttons' presses go out as signals. UI thread only.
#pragma once

#include "core/firmware_row_values.h"
#include "ui/firmware_row.h"

#include <QList>
#include <QWidget>

#include <vector>

class QPushButton;

class FirmwareList : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype max_rows = 3;

    // `tab_start` is the control that Tab leaves for the first row (the add button).
    explicit FirmwareList(QWidget* tab_start, QWidget* parent = nullptr);

    // The rows in display order.
    const std::vector<FirmwareRow>& rows() const { return rows_; }
    bool full() const { return qsizetype(rows_.size()) >= max_rows; }

    // Appends a row; the first position comes ticked with the address "0x2000", the others
    // unticked and empty. Does nothing when the list is full.
    void add_row();
    // Takes out the row at `index` (nothing when there is none); the rows behind it move up.
    void remove_row(qsizetype index);

    // Every row's values as they stand, read in one go.
    QList<FirmwareRowValues> values() const;

signals:
    // A row's browse button was pressed; `file_path` is that row's own path value.
    void browse_requested(const BoundText& file_path);
    // The remove button of the row now at `index` was pressed.
    void remove_requested(qsizetype index);

private:
    void place(const FirmwareRow& row, qsizetype position);
    void connect_remove(QPushButton* button, qsizetype position);

    QWidget* tab_start_;
    std::vector<FirmwareRow> rows_;
};
