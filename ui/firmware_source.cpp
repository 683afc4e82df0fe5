#include "ui/firmware_source.h"

#include "core/builtin_image.h"

#include <QGridLayout>
#include <QList>
#include <QRadioButton>

FirmwareSourceBox::FirmwareSourceBox(const QString& caption, BoundText source, QWidget* tab_start,
                                     QWidget* parent)
    : QGroupBox(caption, parent), source_(std::move(source)), tab_start_(tab_start) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(20); // the first radio button's spacing on its right
    grid->setColumnStretch(2, 1);   // the buttons keep to the left side
}

void FirmwareSourceBox::rebuild(bool builtin_offered) {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* grid = static_cast<QGridLayout*>(layout());

    struct Choice {
        QString text;
        QString value;
    };
    QList<Choice> choices;
    if (builtin_offered)
        choices.append(
            {QStringLiteral("烧录内置MicroPython固件"), firmware_source::builtin.toString()});
    choices.append({QStringLiteral("使用外部固件"), firmware_source::external.toString()});

    // The new buttons take the place of the old ones in the tab chain.
    QWidget* before = tab_start_;
    QList<QRadioButton*> buttons;
    for (int column = 0; column < choices.size(); ++column) {
        auto* button = new QRadioButton(choices[column].text, this);
        button->setChecked(source_.get() == choices[column].value);
        connect(button, &QRadioButton::clicked, this, [this, value = choices[column].value] {
            source_.set(value);
            emit chosen();
        });
        grid->addWidget(button, 0, column, Qt::AlignLeft);
        if (before)
            QWidget::setTabOrder(before, button);
        before = button;
        buttons.append(button);
    }
    // Setting the source from code shows it in the buttons of the moment.
    source_.bind(nullptr, [buttons, choices](const QString& value) {
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons[i]->setChecked(choices[i].value == value);
    });
}
