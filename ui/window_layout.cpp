/*
 * Builds the window's controls as a single-column grid whose rows each sit in a holder that
 * supplies the gaps above and below. The drop-downs and the status line are tied to the caller's
 * values by pairs of read and write callbacks, while the widgets the caller connects or changes
 * later come back in a struct. Widgets that others take in their constructors are made first. The
 * root gets the content and then the log pane last, since it sizes itself from both.
 */
#include "ui/window_layout.h"

#include "ui/char_width.h"
#include "ui/firmware_list.h"
#include "ui/firmware_source.h"
#include "ui/log_pane.h"
#include "ui/outside_spacing.h"
#include "ui/root_window.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

constexpr int inner_margin = 10;

// The shown text is also the bound value: the drop-down hands back its current text unchanged, so
// renaming an entry changes what the program reads.
const QStringList chip_names{QStringLiteral("esp8266"), QStringLiteral("esp32"),
                             QStringLiteral("esp32c3"), QStringLiteral("esp32s3"),
                             QStringLiteral("esp32c6"), QStringLiteral("esp32c5")};
const QStringList baud_rates{QStringLiteral("115200"), QStringLiteral("230400"),
                             QStringLiteral("460800"), QStringLiteral("576000"),
                             QStringLiteral("921600"), QStringLiteral("1152000")};

QGroupBox* group_box(const QString& caption, QWidget* parent) {
    return new QGroupBox(caption, parent);
}

// A read-only drop-down as wide as `chars` characters of its font beside its arrow. Qt's own
// minimum contents length counts the width of an "X", the widest Latin capital, which at 9
// points makes the settings row wider than the window.
class DropDown : public QComboBox {
public:
    DropDown(int chars, QWidget* parent) : QComboBox(parent), chars_(chars) {}

    // The style adds the frame and arrow to the text width: at 7 pixels a character, 15 characters
    // ask for 105 pixels before that. The height stays the base class's.
    QSize sizeHint() const override {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(char_width(fontMetrics()) * chars_, QComboBox::sizeHint().height());
        return {style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width(),
                text.height()};
    }
    // A layout takes the larger of the two hints for a Fixed policy, so a wider minimum from the
    // base class would undo sizeHint().
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int chars_;
};

// A read-only drop-down `width` characters wide, tied to `value`.
QComboBox* drop_down(const QStringList& values, int width, const BoundText& value,
                     QWidget* parent) {
    auto* combo = new DropDown(width, parent);
    combo->addItems(values);
    combo->setEditable(false);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Writing a text that is not in the list leaves the selection as it was, because the drop-down
    // is not editable. The callbacks hold a bare pointer and must not run once the drop-down is
    // destroyed.
    value.bind([combo] { return combo->currentText(); },
               [combo](const QString& text) { combo->setCurrentText(text); });
    return combo;
}

// "大小: {size} MB": the size in MiB with two decimals; "?" when it cannot be read.
QString size_line(const QString& path) {
    const QFileInfo info(path);
    // A file of 1572864 bytes gives 1.5, shown as 1.50. The size is read once, when the panel is
    // built.
    const QString size = info.exists() ? QString::number(double(info.size()) / 1048576.0, 'f', 2)
                                       : QStringLiteral("?");
    return QStringLiteral("大小: %1 MB").arg(size);
}

} // namespace

WindowWidgets build_window(RootWindow* root, const WindowValues& values) {
    WindowWidgets w;
    auto* main_frame = new QWidget(root);
    auto* grid = new QGridLayout(main_frame);
    grid->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
    grid->setSpacing(0);
    // The margins run left, top, right, bottom. With the grid's own spacing at 0, neighbouring
    // gaps add up: 10 below the buttons and 10 above the output box make 20 pixels. A hidden row
    // takes its gaps away with it.
    const auto place = [grid](int row, QWidget* widget, int above, int below,
                              Qt::Alignment alignment = {}) {
        grid->addWidget(with_outside_spacing(widget, {0, above, 0, below}, alignment), row, 0);
    };

    auto* title = new QLabel(QStringLiteral("ESP系列芯片固件烧录工具"), main_frame);
    title->setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold));
    place(0, title, 0, 20, Qt::AlignHCenter);

    auto* settings = group_box(QStringLiteral("设置"), main_frame);
    auto* settings_row = new QHBoxLayout(settings);
    settings_row->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
    settings_row->setSpacing(0);
    settings_row->addWidget(new QLabel(QStringLiteral("芯片类型:"), settings));
    settings_row->addSpacing(5);
    w.chip_combo = drop_down(chip_names, 15, values.chip_type, settings);
    // The label beside it is not set as its buddy, so screen readers need the name given here.
    w.chip_combo->setAccessibleName(QStringLiteral("芯片类型"));
    settings_row->addWidget(w.chip_combo);
    settings_row->addSpacing(20);
    settings_row->addWidget(new QLabel(QStringLiteral("波特率:"), settings));
    settings_row->addSpacing(5);
    w.baud_combo = drop_down(baud_rates, 10, values.baud_rate, settings);
    w.baud_combo->setAccessibleName(QStringLiteral("波特率"));
    settings_row->addWidget(w.baud_combo);
    settings_row->addStretch(1);
    place(1, settings, 0, 10);

    w.mode_frame = new FirmwareSourceBox(QStringLiteral("固件选择"), values.firmware_mode,
                                         w.baud_combo, main_frame);
    place(2, w.mode_frame, 0, 10);

    w.file_frame = group_box(QStringLiteral("外部固件选择"), main_frame);
    auto* file_grid = new QGridLayout(w.file_frame);
    file_grid->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
    file_grid->setSpacing(0);
    w.add_button = new QPushButton(QStringLiteral("添加固件文件"), w.file_frame);
    file_grid->addWidget(w.add_button, 0, 0, 1, 3, Qt::AlignHCenter);
    file_grid->setRowMinimumHeight(1, 10); // the add button's spacing below it
    w.firmware_files_frame = new FirmwareList(w.add_button, w.file_frame);
    file_grid->addWidget(w.firmware_files_frame, 2, 0, 1, 4);
    place(3, w.file_frame, 0, 10);

    // Without an image the frame stays null and row 4 stays empty, taking no height; the rows
    // after it keep their numbers, which the stretch of row 6 relies on.
    if (!values.builtin_image_path.isEmpty()) {
        w.default_info_frame = group_box(QStringLiteral("内置固件信息"), main_frame);
        auto* info = new QGridLayout(w.default_info_frame);
        info->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
        info->setSpacing(0);
        // Only the size is read from the file; the rest is fixed text to be kept in step with the
        // image by hand.
        const QStringList lines{
            QStringLiteral("固件版本: MicroPython v1.27.0-preview.15.g744270ac1.dirty"),
            QStringLiteral("适配板卡: Nimbrel 2 ESP32-C5 with ESP32C5 ver ECO1"),
            size_line(values.builtin_image_path), QStringLiteral("日期: 2025-08-15"),
            QStringLiteral("烧录地址: 0x2000")};
        for (int row = 0; row < lines.size(); ++row)
            info->addWidget(new QLabel(lines[row], w.default_info_frame), row, 0, Qt::AlignLeft);
        place(4, w.default_info_frame, 0, 10);
    }

    auto* button_row = new QWidget(main_frame);
    auto* buttons = new QHBoxLayout(button_row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    w.flash_button = new QPushButton(QStringLiteral("开始烧录"), button_row);
    w.erase_button = new QPushButton(QStringLiteral("擦除Flash"), button_row);
    buttons->addWidget(w.flash_button);
    buttons->addSpacing(10);
    buttons->addWidget(w.erase_button);
    // Aligned, the row keeps its preferred width and sits in the middle instead of having its
    // buttons stretched across the window.
    place(5, button_row, 10, 10, Qt::AlignHCenter);

    auto* output_box = group_box(QStringLiteral("输出信息"), main_frame);
    auto* output_grid = new QGridLayout(output_box);
    output_grid->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
    // The text area's own scroll bar stands in column 1: it is tied both ways to the text.
    w.output_text = new LogPane(output_box);
    w.output_text->setAccessibleName(QStringLiteral("输出信息"));
    set_up_log_pane(w.output_text);
    w.output_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log pane is what gives way when firmware rows come, down to a single line (its least
    // height), instead of the rows above it being squeezed.
    output_grid->addWidget(w.output_text, 0, 0);
    output_grid->setColumnStretch(0, 1);
    output_grid->setRowStretch(0, 1);
    place(6, output_box, 10, 0);

    w.progress = new QProgressBar(main_frame);
    w.progress->setRange(0, 100);
    w.progress->setValue(0);
    w.progress->setTextVisible(false);
    w.progress->setAccessibleName(QStringLiteral("进度"));
    place(7, w.progress, 10, 0);

    auto* status_label = new QLabel(main_frame);
    status_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Shown as it is: a failure text from the system may hold '<' or '&'.
    status_label->setTextFormat(Qt::PlainText);
    // A long failure text is cut at the window's edge rather than widening the window.
    status_label->setMinimumWidth(1);
    values.status.bind([status_label] { return status_label->text(); },
                       [status_label](const QString& text) { status_label->setText(text); });
    place(8, status_label, 10, 0);

    grid->setColumnStretch(0, 1);
    // Row 6, the output box, alone has a stretch, so it takes the height the other rows leave.
    grid->setRowStretch(6, 1);
    // Column 1 takes the spare width of the file box; the button and the list both span it.
    file_grid->setColumnStretch(1, 1);
    // The main frame fills the window.
    root->set_content(main_frame);
    // The root does not fit its size until it has the content, the log pane and a non-empty design
    // size. set_content() installs a layout on the root, so build only once for each root.
    root->set_log_pane(w.output_text);
    return w;
}
