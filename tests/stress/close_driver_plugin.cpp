// The operator's hands for the close stress run (see stress_close.cpp) and the program's ending
// tests (tests/jobs/test_program_ending.cpp): a generic Qt plugin that the toolkit itself loads
// into the unchanged program when QT_QPA_GENERIC_PLUGINS names it. It presses the start
// button, answers message boxes with their accepting button (Yes, else OK), and asks the
// window to close as the window manager would. Its settings follow the plugin's name:
//
//   closedriver:WHEN[:ANSWERS[:FILE]]
//
// WHEN is a delay in milliseconds from the answer to the start question, "log" (as soon as the
// log pane shows text: the tool is running), "copy" (as soon as a copy of the built-in image
// has its directory in the temporary directory), "drag" (as soon as the log pane shows text, it
// selects the pane's text and drags it as the mouse would, holding the button down: the drag
// then runs until the program ends it; "drag running" is written to standard output from within
// the drag's own event loop), "freeze" (as soon as the log pane shows text, it holds the UI
// thread for 300 s, longer than any test waits, as a very long layout would, after writing
// "frozen"), "browse" (instead of the start button it presses the first 浏览 and leaves the file
// dialog open, writing "dialog <title> in <the folder it shows>, <list|details>, history: <the
// folders it offers to go back to>"), "look" (instead of the start button it writes what the
// toolkit made of the window, "window <title> | <layout direction> | <style> | <style sheet> |
// <platform>", and closes it) or "never"; ANSWERS is how many boxes it answers (all when left
// out or empty), the others stay open; FILE, when given, is typed into the first firmware row's
// path before the start button is pressed (the rest of the settings, so a Windows path with its
// drive letter will do). Each box is written to standard output as "box <title>: <text>" when it
// is first seen, so that a driver can tell which branch the close handler took and when a box is
// open. UI thread only: it lives on a timer of the program's event loop, nested loops included.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace {

class CloseDriver : public QObject {
public:
    enum class CloseWhen { AfterDelay, LogShown, CopyMade, Drag, Freeze, Browse, Look, Never };

    CloseDriver(CloseWhen when, int close_delay_ms, int answers, QString file)
        : when_(when), close_delay_ms_(close_delay_ms), answers_left_(answers),
          file_(std::move(file)) {
        auto* timer = new QTimer(this);
        timer->setInterval(2);
        connect(timer, &QTimer::timeout, this, &CloseDriver::tick);
        timer->start();
    }

private:
    enum class Phase { Start, WaitForClose, Closed, Dragging };

    // Qt does not fire a timer again while its own slot runs, so every action that opens a
    // modal loop (the start button, the close request) is queued rather than done here; the
    // timer then keeps ticking inside that loop and answers its box.
    void tick() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box != last_box_) {
                last_box_ = box;
                std::printf("box %s: %s\n", box->windowTitle().toUtf8().constData(),
                            box->text().toUtf8().constData());
                std::fflush(stdout);
            }
            if (answers_left_ != 0) {
                --answers_left_;
                answer(box);
            }
            return;
        }
        if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog != last_box_) {
            last_box_ = dialog;
            QString shown = dialog->windowTitle();
            if (const auto* files = qobject_cast<QFileDialog*>(dialog)) {
                shown += QStringLiteral(" in ") + files->directory().absolutePath() +
                         (files->viewMode() == QFileDialog::Detail ? QStringLiteral(", details")
                                                                   : QStringLiteral(", list")) +
                         QStringLiteral(", history: ") + files->history().join(u' ');
            }
            std::printf("dialog %s\n", shown.toUtf8().constData());
            std::fflush(stdout);
        }
        switch (phase_) {
        case Phase::Start:
            if (when_ == CloseWhen::Look) {
                if (find_button(QStringLiteral("开始烧录"))) {
                    phase_ = Phase::Closed;
                    const QStringList look{window_->windowTitle(),
                                           window_->layoutDirection() == Qt::LeftToRight
                                               ? QStringLiteral("left-to-right")
                                               : QStringLiteral("right-to-left"),
                                           QApplication::style()->name(), qApp->styleSheet(),
                                           QGuiApplication::platformName()};
                    std::printf("window %s\n",
                                look.join(QStringLiteral(" | ")).toUtf8().constData());
                    std::fflush(stdout);
                    QMetaObject::invokeMethod(
                        window_, [window = window_] { window->close(); }, Qt::QueuedConnection);
                }
                break;
            }
            if (when_ == CloseWhen::Browse) {
                if (QPushButton* browse = find_button(QStringLiteral("浏览"))) {
                    phase_ = Phase::Closed;
                    QMetaObject::invokeMethod(
                        browse, [browse] { browse->click(); }, Qt::QueuedConnection);
                }
                break;
            }
            if (QPushButton* start = find_button(QStringLiteral("开始烧录"))) {
                phase_ = Phase::WaitForClose;
                if (!file_.isEmpty())
                    type_first_file();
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
            if (when_ == CloseWhen::Freeze && window_) {
                auto* log = window_->findChild<QPlainTextEdit*>();
                if (log && !log->document()->isEmpty()) {
                    phase_ = Phase::Closed;
                    std::printf("frozen\n");
                    std::fflush(stdout);
                    QThread::sleep(300);
                }
                break;
            }
            if (when_ == CloseWhen::Drag && window_) {
                auto* log = window_->findChild<QPlainTextEdit*>();
                if (log && !log->document()->isEmpty()) {
                    phase_ = Phase::Dragging;
                    // The drag runs a loop of its own: queued, as the start button is.
                    QMetaObject::invokeMethod(
                        log, [log] { drag_text(log); }, Qt::QueuedConnection);
                }
                break;
            }
            if (since_start_.isValid() && window_ && time_to_close()) {
                phase_ = Phase::Closed;
                // The close request goes to the program's close handler, as from the window
                // manager.
                QMetaObject::invokeMethod(
                    window_, [window = window_] { window->close(); }, Qt::QueuedConnection);
            }
            break;
        case Phase::Closed:
            break;
        case Phase::Dragging:
            if (QThread::currentThread()->loopLevel() > 1 && !drag_reported_) {
                drag_reported_ = true;
                std::printf("drag running\n");
                std::fflush(stdout);
            }
            break;
        }
    }

    // Presses the left button on the pane's selected text and moves the mouse with the button
    // held, far enough for the pane to start dragging the selection.
    static void drag_text(QPlainTextEdit* log) {
        log->selectAll();
        QWidget* viewport = log->viewport();
        const QPoint from = log->cursorRect(QTextCursor(log->document())).center() + QPoint(2, 0);
        const QPoint to = from + QPoint(QApplication::startDragDistance() * 4, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move); // returns when the drag has ended
    }

    // The first row's path, as the operator types it (the entry is read when the job starts).
    void type_first_file() {
        for (auto* entry : window_->findChildren<QLineEdit*>()) {
            if (entry->accessibleName() == QStringLiteral("固件 1 路径")) {
                entry->setText(file_);
                return;
            }
        }
        std::printf("no entry for the first firmware file\n");
        std::fflush(stdout);
    }

    bool time_to_close() const {
        switch (when_) {
        case CloseWhen::AfterDelay:
            return since_start_.elapsed() >= close_delay_ms_;
        case CloseWhen::LogShown: {
            const auto* log = window_->findChild<QPlainTextEdit*>();
            return log && !log->document()->isEmpty();
        }
        case CloseWhen::Drag:
        case CloseWhen::Freeze:
        case CloseWhen::Browse:
        case CloseWhen::Look:
            break;
        case CloseWhen::CopyMade:
            return !QDir(QDir::tempPath())
                        .entryList({QStringLiteral("firmware-flasher-*")}, QDir::Dirs)
                        .isEmpty();
        case CloseWhen::Never:
            break;
        }
        return false;
    }

    void answer(QMessageBox* box) {
        QAbstractButton* button = box->button(QMessageBox::Yes);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->defaultButton();
        if (button)
            button->click();
    }

    QPushButton* find_button(const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->inherits("RootWindow") || !top->isVisible())
                continue;
            for (auto* button : top->findChildren<QPushButton*>()) {
                if (button->text() == text && button->isVisible() && button->isEnabled()) {
                    window_ = top;
                    return button;
                }
            }
        }
        return nullptr;
    }

    const CloseWhen when_;
    const int close_delay_ms_;
    int answers_left_; // negative: every box
    QPointer<QWidget> last_box_;
    Phase phase_ = Phase::Start;
    QElapsedTimer since_start_;
    QPointer<QWidget> window_;
    bool drag_reported_ = false;
    const QString file_;
};

} // namespace

class CloseDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "close_driver.json")
public:
    QObject* create(const QString& name, const QString& settings) override {
        if (name.compare(QStringLiteral("closedriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString when = settings.section(u':', 0, 0);
        const QString answers = settings.section(u':', 1, 1);
        const int answer_count = answers.isEmpty() ? -1 : answers.toInt();
        const QString file = settings.section(u':', 2);
        using When = CloseDriver::CloseWhen;
        static const std::pair<QStringView, When> named[] = {
            {u"log", When::LogShown},  {u"copy", When::CopyMade}, {u"freeze", When::Freeze},
            {u"browse", When::Browse}, {u"look", When::Look},     {u"drag", When::Drag},
            {u"never", When::Never}};
        for (const auto& [word, when_named] : named) {
            if (when == word)
                return new CloseDriver(when_named, 0, answer_count, file);
        }
        return new CloseDriver(When::AfterDelay, when.toInt(), answer_count, file);
    }
};

#include "close_driver_plugin.moc"
