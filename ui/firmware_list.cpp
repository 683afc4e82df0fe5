// The external firmware list: up to three rows of tick, path, browse, address and remove.
#include "app/flasher_app.h"

#include "app/dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr qsizetype max_rows = 3;
const QString remove_text = QStringLiteral("×");

// A width of `chars` average characters of the widget's font, plus what its frame needs.
int char_width(const QWidget* widget, int chars, int extra) {
    return widget->fontMetrics().averageCharWidth() * chars + extra;
}

void place_row(QWidget* firmware_files_frame, QWidget* frame, qsizetype position) {
    auto* grid = static_cast<QGridLayout*>(firmware_files_frame->layout());
    grid->removeWidget(frame);
    grid->addWidget(frame, int(position), 0, 1, 4);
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

void connect_remove(FlasherApp* app, QPushButton* button, qsizetype position) {
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QPushButton::clicked, button,
                     [app, position] { app->remove_firmware_row(position); });
}

} // namespace

void FlasherApp::add_firmware_row() {
    if (qsizetype(firmware_files.size()) >= max_rows) {
        dialogs_->warning(QStringLiteral("警告"), QStringLiteral("最多只能添加3个固件文件"));
        return;
    }
    const qsizetype row_index = qsizetype(firmware_files.size());

    FirmwareRow row;
    row.frame = new QWidget(firmware_files_frame);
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
    file_entry->setMinimumWidth(char_width(file_entry, 12, 8));
    file_entry->setMaximumWidth(char_width(file_entry, 30, 8));
    row.file_path.bind([file_entry] { return file_entry->text(); },
                       [file_entry](const QString& text) { file_entry->setText(text); });
    // The path takes the width the row has to spare, up to its 30 characters.
    add(file_entry, 5, 1);

    auto* browse_btn = new QPushButton(QStringLiteral("浏览"), row.frame);
    browse_btn->setFixedWidth(
        std::max(browse_btn->fontMetrics().horizontalAdvance(browse_btn->text()) + 12,
                 char_width(browse_btn, 4, 8)));
    QObject::connect(browse_btn, &QPushButton::clicked, browse_btn,
                     [this, path = row.file_path] { browse_file(path); });
    add(browse_btn, 3);

    auto* addr_entry = new QLineEdit(row.frame);
    addr_entry->setFixedWidth(char_width(addr_entry, 10, 8));
    row.flash_addr = BoundText(row_index == 0 ? QStringLiteral("0x2000") : QString());
    row.flash_addr.bind([addr_entry] { return addr_entry->text(); },
                        [addr_entry](const QString& text) { addr_entry->setText(text); });
    add(addr_entry, 5);

    auto* remove_btn = new QPushButton(remove_text, row.frame);
    remove_btn->setFixedWidth(char_width(remove_btn, 2, 12));
    connect_remove(this, remove_btn, row_index);
    add(remove_btn, 3);
    layout->addStretch(0);
    name_row_controls(row.frame, row_index);
    // A row keeps its height: when rows come, the log pane gives up the room.
    row.frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Tab reaches the new row right after the row above it (or the add button), not after
    // the widgets built later in the window.
    QWidget* before =
        firmware_files.empty()
            ? static_cast<QWidget*>(firmware_files_frame->parentWidget()->findChild<QPushButton*>(
                  QString(), Qt::FindDirectChildrenOnly))
            : remove_button(firmware_files.back().frame);
    for (QWidget* control : std::initializer_list<QWidget*>{use_check, file_entry, browse_btn,
                                                            addr_entry, remove_btn}) {
        if (before)
            QWidget::setTabOrder(before, control);
        before = control;
    }

    place_row(firmware_files_frame, row.frame, row_index);
    row.frame->show();
    firmware_files.push_back(row);
}

void FlasherApp::remove_firmware_row(qsizetype index) {
    if (index < 0 || index >= qsizetype(firmware_files.size()))
        return;
    // Off the screen and out of the list now; the widgets themselves go once control is back
    // in the event loop, since the pressed button is one of them.
    QWidget* frame = firmware_files[size_t(index)].frame;
    frame->hide();
    firmware_files_frame->layout()->removeWidget(frame);
    frame->deleteLater();
    firmware_files.erase(firmware_files.begin() + index);

    for (qsizetype i = 0; i < qsizetype(firmware_files.size()); ++i) {
        FirmwareRow& row = firmware_files[size_t(i)];
        place_row(firmware_files_frame, row.frame, i);
        if (QPushButton* button = remove_button(row.frame))
            connect_remove(this, button, i);
        name_row_controls(row.frame, i);
    }
}

void FlasherApp::browse_file(BoundText file_path_var) {
    const QString path =
        dialogs_->open_file(QStringLiteral("选择固件文件"), {QStringLiteral("Bin files (*.bin)"),
                                                             QStringLiteral("All files (*.*)")});
    if (!path.isEmpty())
        file_path_var.set(path);
}
