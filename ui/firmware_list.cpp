#include "ui/firmware_list.h"

#include "ui/char_width.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

namespace {

const QString remove_text = QStringLiteral("×");

// A width of `chars` characters of the widget's font, plus what its frame needs.
int chars_wide(const QWidget* widget, int chars, int extra) {
    return char_width(widget->fontMetrics()) * chars + extra;
}

// The row's remove button: among the row's children, in the order they were made, the first
// push button that reads "×" (the browse button reads "浏览"). Also the row's last control in
// the tab chain.
QPushButton* remove_button(QWidget* frame) {
    for (auto* button : frame->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (button->text() == remove_text)
            return button;
    return nullptr;
}

// Screen readers tell the rows apart by their place on the screen, counted from 1.
void name_row_controls(QWidget* frame, qsizetype position) {
    static const QStringList names{QStringLiteral("固件 %1 使用"), QStringLiteral("固件 %1 路径"),
                                   QStringLiteral("固件 %1 浏览"), QStringLiteral("固件 %1 地址"),
                                   QStringLiteral("移除固件 %1")};
    const QString number = QString::number(position + 1);
    const auto controls = frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype c = 0; c < controls.size() && c < names.size(); ++c)
        controls[c]->setAccessibleName(names[c].arg(number));
}

} // namespace

FirmwareList::FirmwareList(QWidget* tab_start, QWidget* parent)
    : QWidget(parent), tab_start_(tab_start) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
}

void FirmwareList::add_row() {
    if (full())
        return;
    const qsizetype row_index = qsizetype(rows_.size());

    FirmwareRow row;
    row.frame = new QWidget(this);
    auto* layout = new QHBoxLayout(row.frame);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
    const auto add = [layout](QWidget* widget, int left_right, int stretch = 0) {
        layout->addSpacing(left_right);
        layout->addWidget(widget, stretch);
        layout->addSpacing(left_right);
    };

    auto* use_check = new QCheckBox(row.frame);
    row.use_var = BoundFlag(row_index == 0);
    row.use_var.bind([use_check] { return use_check->isChecked(); },
                     [use_check](const bool& on) { use_check->setChecked(on); });
    add(use_check, 5);

    auto* file_entry = new QLineEdit(row.frame);
    file_entry->setMinimumWidth(chars_wide(file_entry, 12, 8));
    file_entry->setMaximumWidth(chars_wide(file_entry, 30, 8));
    row.file_path.bind([file_entry] { return file_entry->text(); },
                       [file_entry](const QString& text) { file_entry->setText(text); });
    // The path takes the width the row has to spare, up to its 30 characters.
    add(file_entry, 5, 1);

    auto* browse_btn = new QPushButton(QStringLiteral("浏览"), row.frame);
    browse_btn->setFixedWidth(
        std::max(browse_btn->fontMetrics().horizontalAdvance(browse_btn->text()) + 12,
                 chars_wide(browse_btn, 4, 8)));
    connect(browse_btn, &QPushButton::clicked, this,
            [this, path = row.file_path] { emit browse_requested(path); });
    add(browse_btn, 3);

    auto* addr_entry = new QLineEdit(row.frame);
    addr_entry->setFixedWidth(chars_wide(addr_entry, 10, 8));
    row.flash_addr = BoundText(row_index == 0 ? QStringLiteral("0x2000") : QString());
    row.flash_addr.bind([addr_entry] { return addr_entry->text(); },
                        [addr_entry](const QString& text) { addr_entry->setText(text); });
    add(addr_entry, 5);

    auto* remove_btn = new QPushButton(remove_text, row.frame);
    remove_btn->setFixedWidth(chars_wide(remove_btn, 2, 12));
    connect_remove(remove_btn, row_index);
    add(remove_btn, 3);
    layout->addStretch(0);
    name_row_controls(row.frame, row_index);
    // A row keeps its height: when rows come, the log pane gives up the room.
    row.frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Tab reaches the new row right after the row above it (or the add button), not after
    // the widgets built later in the window.
    QWidget* before = rows_.empty() ? tab_start_ : remove_button(rows_.back().frame);
    for (QWidget* control : std::initializer_list<QWidget*>{use_check, file_entry, browse_btn,
                                                            addr_entry, remove_btn}) {
        if (before)
            QWidget::setTabOrder(before, control);
        before = control;
    }

    place(row, row_index);
    row.frame->show();
    rows_.push_back(row);
}

void FirmwareList::remove_row(qsizetype index) {
    if (index < 0 || index >= qsizetype(rows_.size()))
        return;
    // Off the screen and out of the list now; the widgets themselves go once control is back
    // in the event loop, since the pressed button is one of them.
    QWidget* frame = rows_[size_t(index)].frame;
    frame->hide();
    layout()->removeWidget(frame);
    frame->deleteLater();
    rows_.erase(rows_.begin() + index);

    for (qsizetype i = 0; i < qsizetype(rows_.size()); ++i) {
        const FirmwareRow& row = rows_[size_t(i)];
        place(row, i);
        if (QPushButton* button = remove_button(row.frame))
            connect_remove(button, i);
        name_row_controls(row.frame, i);
    }
}

QList<FirmwareRowValues> FirmwareList::values() const {
    QList<FirmwareRowValues> values;
    for (const FirmwareRow& row : rows_)
        values.append({row.use_var.get(), row.file_path.get(), row.flash_addr.get()});
    return values;
}

void FirmwareList::place(const FirmwareRow& row, qsizetype position) {
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->removeWidget(row.frame);
    grid->addWidget(row.frame, int(position), 0, 1, 4);
}

void FirmwareList::connect_remove(QPushButton* button, qsizetype position) {
    disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    connect(button, &QPushButton::clicked, this,
            [this, position] { emit remove_requested(position); });
}
