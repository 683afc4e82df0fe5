/*
 * Lays a widget out inside a holder with margins and matches the holder's visibility to the
 * widget's through an event filter.
 */
#include "ui/outside_spacing.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Shows and hides the holder together with the widget it holds.
class VisibilityFollower : public QObject {
public:
    VisibilityFollower(QWidget* holder, QObject* parent) : QObject(parent), holder_(holder) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Plain Show and Hide also come when an ancestor is shown or hidden; these follow the
        // widget alone.
        if (event->type() == QEvent::ShowToParent)
            holder_->show();
        else if (event->type() == QEvent::HideToParent)
            holder_->hide();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* holder_;
};

} // namespace

QWidget* with_outside_spacing(QWidget* widget, const QMargins& spacing, Qt::Alignment alignment) {
    auto* holder = new QWidget(widget->parentWidget());
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(spacing);
    layout->setSpacing(0);
    layout->addWidget(widget, 0, alignment);
    widget->installEventFilter(new VisibilityFollower(holder, widget));
    // A widget never shown is hidden too; the attribute singles out an earlier explicit hide().
    if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        holder->hide();
    return holder;
}
