// Small helpers for the window tests: finding the operator's controls and driving them the
// way the operator does.
#pragma once

#include "app/flasher_app.h"
#include "support/window_bench.h"
#include "ui/firmware_list.h"
#include "ui/firmware_source.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

namespace ui_test {

// The window fixture's: one way to make, show and find things in a window, and to pick.
using fixture::Bench;
using fixture::find_widget;
using fixture::pick;
using fixture::Run;
using fixture::show_window;

inline QComboBox* chip_combo(const FlasherApp& app) {
    return find_widget<QComboBox>(app.root, QStringLiteral("芯片类型"));
}
inline QComboBox* baud_combo(const FlasherApp& app) {
    return find_widget<QComboBox>(app.root, QStringLiteral("波特率"));
}

inline bool pick_chip(const FlasherApp& app, const QString& chip) {
    return pick(chip_combo(app), chip);
}

// The grid column of a firmware source radio button, -1 when it is not in the grid.
inline int radio_column(const FlasherApp& app, QRadioButton* radio) {
    auto* grid = static_cast<QGridLayout*>(app.mode_frame->layout());
    int row = -1, col = -1, rs = 0, cs = 0;
    const int at = grid->indexOf(radio);
    if (at >= 0)
        grid->getItemPosition(at, &row, &col, &rs, &cs);
    return col;
}
// The radio buttons of the firmware source in column order.
inline QList<QRadioButton*> radios(const FlasherApp& app) {
    auto list = app.mode_frame->findChildren<QRadioButton*>();
    std::sort(list.begin(), list.end(), [&](QRadioButton* a, QRadioButton* b) {
        return radio_column(app, a) < radio_column(app, b);
    });
    return list;
}
inline QPushButton* add_button(const FlasherApp& app) {
    return find_widget<QPushButton>(app.file_frame, QStringLiteral("添加固件文件"));
}

// The widgets of one firmware row, in their order on the screen.
struct RowWidgets {
    QCheckBox* use_check = nullptr;
    QLineEdit* file_entry = nullptr;
    QPushButton* browse_btn = nullptr;
    QLineEdit* addr_entry = nullptr;
    QPushButton* remove_btn = nullptr;
};
inline RowWidgets row_widgets(const FirmwareRow& row) {
    RowWidgets w;
    w.use_check = row.frame->findChild<QCheckBox*>();
    // Created path entry first, then the address entry.
    const auto entries = row.frame->findChildren<QLineEdit*>();
    if (entries.size() == 2) {
        w.file_entry = entries[0];
        w.addr_entry = entries[1];
    }
    w.browse_btn = find_widget<QPushButton>(row.frame, QStringLiteral("浏览"));
    w.remove_btn = find_widget<QPushButton>(row.frame, QStringLiteral("×"));
    return w;
}

// Runs the deletions that the remove buttons leave for the event loop.
inline void flush_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The grid row of `widget` in `grid`, or -1.
inline int grid_row(QGridLayout* grid, QWidget* widget) {
    const int at = grid->indexOf(widget);
    if (at < 0)
        return -1;
    int row = -1, col = -1, rs = 0, cs = 0;
    grid->getItemPosition(at, &row, &col, &rs, &cs);
    return row;
}

} // namespace ui_test
