// The firmware source: the built-in image or the external list, kept in step with the chip.
#include "app/flasher_app.h"

#include "app/root_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>

namespace {

const QString builtin_chip = QStringLiteral("esp32c5");
const QString source_default = QStringLiteral("default");
const QString source_external = QStringLiteral("external");

} // namespace

void FlasherApp::on_chip_type_changed(int /*event*/) {
    const bool offered = chip_type.get() == builtin_chip && default_firmware_available;
    firmware_mode.set(offered ? source_default : source_external);
    update_firmware_mode_options();
}

void FlasherApp::update_firmware_mode_options() {
    for (QWidget* child : mode_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* grid = static_cast<QGridLayout*>(mode_frame->layout());

    struct Choice {
        QString text;
        QString value;
    };
    QList<Choice> choices;
    if (chip_type.get() == builtin_chip && default_firmware_available)
        choices.append({QStringLiteral("烧录内置MicroPython固件"), source_default});
    choices.append({QStringLiteral("使用外部固件"), source_external});

    // The new buttons take the place of the old ones in the tab chain, after the drop-downs.
    QWidget* before = nullptr;
    for (auto* combo : root->findChildren<QComboBox*>())
        before = combo;

    QList<QRadioButton*> buttons;
    for (int column = 0; column < choices.size(); ++column) {
        auto* button = new QRadioButton(choices[column].text, mode_frame);
        button->setChecked(firmware_mode.get() == choices[column].value);
        QObject::connect(button, &QRadioButton::clicked, button,
                         [this, value = choices[column].value] {
                             firmware_mode.set(value);
                             toggle_firmware_mode();
                         });
        grid->addWidget(button, 0, column, Qt::AlignLeft);
        if (before)
            QWidget::setTabOrder(before, button);
        before = button;
        buttons.append(button);
    }
    // Setting the source from code shows it in the buttons of the moment.
    firmware_mode.bind(nullptr, [buttons, choices](const QString& value) {
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons[i]->setChecked(choices[i].value == value);
    });
    toggle_firmware_mode();
}

void FlasherApp::toggle_firmware_mode() {
    const bool builtin = firmware_mode.get() == source_default && chip_type.get() == builtin_chip &&
                         default_firmware_available;
    file_frame->setVisible(!builtin);
    if (default_info_frame)
        default_info_frame->setVisible(builtin);
}
