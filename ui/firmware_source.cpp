#include "ui/firmware_source.h"

#include "core/builtin_image.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QList>
#include <QRadioButton>

namespace {

// A radio button that knows whether a click is changing its state: a click runs
// nextCheckState() (which emits toggled) and then emits clicked, while the accessibility
// toggle action and code change the state without a click.
class SourceRadio : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

    bool in_click() const { return in_click_; }

protected:
    void nextCheckState() override {
        in_click_ = true;
        QRadioButton::nextCheckState();
        in_click_ = false;
    }

private:
    bool in_click_ = false;
};

} // namespace

FirmwareSourceBox::FirmwareSourceBox(const QString& caption, BoundText source, QWidget* tab_start,
                                     QWidget* parent)
    : QGroupBox(caption, parent), source_(std::move(source)), tab_start_(tab_start),
      // One exclusive group, so that the selected button stays selected even when it is the
      // only one (a lone auto-exclusive radio button would let the toggle action clear it).
      group_(new QButtonGroup(this)) {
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
        auto* button = new SourceRadio(choices[column].text, this);
        const QString value = choices[column].value;
        button->setChecked(source_.get() == value);
        // Every way of choosing runs choose() once: a click (the mouse, Space, the arrow keys,
        // the accessibility press action), also on the button already selected, and a change
        // without a click (the accessibility toggle action); not a change made from code.
        connect(button, &QRadioButton::clicked, this, [this, value] { choose(value); });
        connect(button, &QRadioButton::toggled, this, [this, button, value](bool checked) {
            if (checked && !button->in_click() && !showing_source_)
                choose(value);
        });
        group_->addButton(button);
        grid->addWidget(button, 0, column, Qt::AlignLeft);
        if (before)
            QWidget::setTabOrder(before, button);
        before = button;
        buttons.append(button);
    }
    // Setting the source from code shows it in the buttons of the moment.
    source_.bind(nullptr, [this, buttons, choices](const QString& value) {
        showing_source_ = true;
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons[i]->setChecked(choices[i].value == value);
        showing_source_ = false;
    });
}

void FirmwareSourceBox::choose(const QString& value) {
    source_.set(value);
    emit chosen();
}
