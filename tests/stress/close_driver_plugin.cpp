// The operator's hands for the close stress run (see stress_close.cpp): a generic Qt plugin
// that the toolkit itself loads into the unchanged program when QT_QPA_GENERIC_PLUGINS names
// it. It presses the start button, answers every message box with its accepting button
// (Yes, else OK), and after the delay given after the plugin's name ("closedriver:<ms>") asks the
// window to close as the window manager would. Each box it answers is written to standard
// output as "box <title>", so that the driver can tell which branch the close handler took.
// UI thread only: it lives on a timer of the program's event loop, nested loops included.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class CloseDriver : public QObject {
public:
    explicit CloseDriver(int close_delay_ms) : close_delay_ms_(close_delay_ms) {
        auto* timer = new QTimer(this);
        timer->setInterval(2);
        connect(timer, &QTimer::timeout, this, &CloseDriver::tick);
        timer->start();
    }

private:
    enum class Phase { Start, WaitForClose, Closed };

    // Qt does not fire a timer again while its own slot runs, so every action that opens a
    // modal loop (the start button, the close request) is queued rather than done here; the
    // timer then keeps ticking inside that loop and answers its box.
    void tick() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer(box);
            return;
        }
        switch (phase_) {
        case Phase::Start:
            if (QPushButton* start = find_start_button()) {
                phase_ = Phase::WaitForClose;
                // Opens the confirmation, answered by a later tick; the delay runs from the
                // answer, when the job has been handed to its worker.
                QMetaObject::invokeMethod(
                    start,
                    [this, start] {
                        start->click();
                        since_start_.start();
                    },
                    Qt::QueuedConnection);
            }
            break;
        case Phase::WaitForClose:
            if (since_start_.isValid() && since_start_.elapsed() >= close_delay_ms_ && window_) {
                phase_ = Phase::Closed;
                // The close request goes to the program's close handler, as from the window
                // manager.
                QMetaObject::invokeMethod(
                    window_, [window = window_] { window->close(); }, Qt::QueuedConnection);
            }
            break;
        case Phase::Closed:
            break;
        }
    }

    void answer(QMessageBox* box) {
        std::printf("box %s: %s\n", box->windowTitle().toUtf8().constData(),
                    box->text().toUtf8().constData());
        std::fflush(stdout);
        QAbstractButton* button = box->button(QMessageBox::Yes);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->defaultButton();
        if (button)
            button->click();
    }

    QPushButton* find_start_button() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->inherits("RootWindow") || !top->isVisible())
                continue;
            for (auto* button : top->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("开始烧录") && button->isEnabled()) {
                    window_ = top;
                    return button;
                }
            }
        }
        return nullptr;
    }

    const int close_delay_ms_;
    Phase phase_ = Phase::Start;
    QElapsedTimer since_start_;
    QPointer<QWidget> window_;
};

} // namespace

class CloseDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "close_driver.json")
public:
    QObject* create(const QString& name, const QString& settings) override {
        if (name.compare(QStringLiteral("closedriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new CloseDriver(settings.toInt());
    }
};

#include "close_driver_plugin.moc"
