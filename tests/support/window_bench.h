// The window fixture of the window and job tests: a window with its application object, made
// the way main() makes it, with scripted dialogs, started on a resource directory of its own
// that holds the stand-in tool (and the built-in image when asked) as a plain or a packaged
// run, or on a place the test laid out; shown or not; the operator's ways of starting a job,
// picking a chip and finding a control; and what the operator saw: the boxes in order, the
// status line and the log pane.
#pragma once

#include "app/flasher_app.h"
#include "core/job_kind.h"
#include "core/run_location.h"
#include "support/resource_dir.h"
#include "support/test_support.h"
#include "ui/root_window.h"

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>

namespace fixture {

using Shown = ScriptedDialogs::Shown;

inline const QString hint = QStringLiteral("请确认芯片类型选择是否正确，请检查设备连接是否正常");
inline const QString no_device_line = QStringLiteral(
    "A fatal error occurred: Could not connect to an Espressif device on any of the 0 "
    "available serial ports.");

// The boxes of the program as the scripted dialogs record them.
namespace box {
inline Shown question(const QString& text) {
    return {QStringLiteral("yes_no"), QStringLiteral("确认"), text};
}
inline Shown error(const QString& text) {
    return {QStringLiteral("error"), QStringLiteral("错误"), text};
}
inline Shown success(const QString& text) {
    return {QStringLiteral("information"), QStringLiteral("成功"), text};
}
// A job that failed with `text` (a tool that cannot start, output that cannot be shown...).
inline Shown failure(const QString& text) {
    return error(QStringLiteral("执行命令时发生错误: ") + text);
}
inline const Shown flash_builtin = question(QStringLiteral("开始烧录内置固件吗？"));
inline const Shown flash_external = question(QStringLiteral("开始烧录外部固件吗？"));
inline const Shown erase = question(QStringLiteral("确定要擦除Flash吗？此操作将删除所有数据！"));
inline const Shown close_during_job = {QStringLiteral("ok_cancel"), QStringLiteral("退出"),
                                       QStringLiteral("操作正在进行中，确定要退出吗？")};
} // namespace box

// What the operator saw: every box in the order shown, the status line and the log pane.
struct Seen {
    QList<Shown> boxes;
    QString status;
    QString log;

    bool operator==(const Seen&) const = default;
};
char* toString(const Seen& seen);

// The text the operator knows a control by: a label's or a button's text, a group box's title,
// and for a control without a text of its own (a drop-down, an entry) its accessible name.
QString text_of(const QWidget* widget);

// The first widget of type W under `parent` that text_of() calls `text`, or null.
template <typename W = QWidget> W* find_widget(const QWidget* parent, const QString& text) {
    for (W* widget : parent->findChildren<W*>()) {
        if (text_of(widget) == text)
            return widget;
    }
    return nullptr;
}

// Picks `text` through the drop-down's open list and Return, as the operator does; the
// drop-down's own "activated" signal then fires also when `text` is the entry already shown.
// False when there is no such entry or the pick did not take.
bool pick(QComboBox* combo, const QString& text);

// Shows the window the way main() does, so that clicks land on laid-out controls; true once it
// is on the screen.
bool show_window(const FlasherApp& app);

enum class Run { Plain, Packaged };

// A window with its application object, made the way main() makes it, with scripted dialogs.
// Started on `resources`, a resource directory holding the stand-in (and the built-in image
// when asked): a plain run is started from inside the directory, a packaged run names it as its
// package folder. Or started on a place that the test laid out itself (an installed folder, an
// image of its own size, a FIFO): `resources` is then left unused. The window is not shown
// until show() is called. Going, the fixture gives a job still running time to wind down.
class Bench {
public:
    ResourceDir resources;

    // `script` is the stand-in's (tests/fake_esptool); `dir_name` begins the resource
    // directory's name.
    Bench(Run run, bool builtin_image, const QString& script = {}, const QString& dir_name = {});
    explicit Bench(const RunLocation& run);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The top-level window; null once the close handler has destroyed it.
    QPointer<RootWindow> root;

    FlasherApp& app() { return *app_; }
    ScriptedDialogs& dialogs() { return *dialogs_; }
    // The application object goes, as at the end of main() once the window has gone.
    void destroy_app() { app_.reset(); }

    QString log();
    QString status();
    QList<Shown> boxes() { return dialogs().shown; }
    Shown last_box() { return dialogs().shown.isEmpty() ? Shown{} : dialogs().shown.last(); }
    Seen seen() { return {boxes(), status(), log()}; }
    bool tool_started() { return !resources.recorded().isEmpty(); }

    // Shows the window (see show_window()).
    bool show() { return show_window(app()); }
    // Starts a job of `kind` as its button does; the start question answers as
    // dialogs().answers say (yes when empty).
    void start(JobKind kind);
    // Waits until the running job's result handler has run.
    bool wait_until_idle(int timeout_ms = 20000);

    // The control of the window known by `text` (see text_of()), or null.
    template <typename W = QWidget> W* find(const QString& text) {
        return find_widget<W>(root, text);
    }
    QComboBox* chip_combo() { return find<QComboBox>(QStringLiteral("芯片类型")); }
    // The operator picks another chip in the drop-down (see pick()).
    bool pick_chip(const QString& chip) { return pick(chip_combo(), chip); }

private:
    void start_window(const RunLocation& run);

    ScriptedDialogs* dialogs_ = nullptr; // owned by the application object
    std::unique_ptr<FlasherApp> app_;
};

} // namespace fixture

Q_DECLARE_METATYPE(fixture::Run)
Q_DECLARE_METATYPE(JobKind)
Q_DECLARE_METATYPE(ScriptedDialogs::Shown)

// Readable failure messages for recorded boxes.
inline char* toString(const ScriptedDialogs::Shown& shown) {
    return QTest::toString(shown.kind + u'|' + shown.title + u'|' + shown.text);
}
