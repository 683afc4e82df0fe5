#include "support/test_support.h"

#include "jobs/worker_threads.h"

#include <QFile>
#include <QTest>

void ScriptedDialogs::information(const QString& title, const QString& text) {
    shown.append({QStringLiteral("information"), title, text});
    if (on_show)
        on_show();
}

void ScriptedDialogs::warning(const QString& title, const QString& text) {
    shown.append({QStringLiteral("warning"), title, text});
    if (on_show)
        on_show();
}

void ScriptedDialogs::error(const QString& title, const QString& text) {
    shown.append({QStringLiteral("error"), title, text});
    if (on_show)
        on_show();
}

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString& text) {
    shown.append({QStringLiteral("yes_no"), title, text});
    if (on_show)
        on_show();
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ScriptedDialogs::ask_ok_cancel(const QString& title, const QString& text) {
    shown.append({QStringLiteral("ok_cancel"), title, text});
    if (on_show)
        on_show();
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

QString ScriptedDialogs::open_file(const QString& title, const QStringList& filters) {
    shown.append({QStringLiteral("open_file"), title, filters.join(QStringLiteral(";;"))});
    if (on_show)
        on_show();
    if (files.empty())
        return {};
    const QString file = files.front();
    files.pop_front();
    return file;
}

ResourceDir::ResourceDir(const QString& name)
    : dir_(name.isEmpty()
               ? QTemporaryDir()
               : QTemporaryDir(QDir(QDir::tempPath()).filePath(name + QStringLiteral("XXXXXX")))) {
    const QString tool = file(QStringLiteral("esptool.exe"));
    QFile::copy(QStringLiteral(FAKE_ESPTOOL_PATH), tool);
    QFile::setPermissions(tool, QFile::permissions(QStringLiteral(FAKE_ESPTOOL_PATH)));
}

void ResourceDir::add_builtin_image(qint64 size) {
    QFile image(file(QStringLiteral("ESP32-C5_mpy.bin")));
    if (image.open(QIODevice::WriteOnly))
        image.write(QByteArray(size, '\x5a'));
}

void ResourceDir::set_script(const QString& script) {
    QFile out(file(QStringLiteral("esptool.script")));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(script.toUtf8());
}

void ResourceDir::release(const QString& name) {
    QFile gate(file(name));
    if (gate.open(QIODevice::WriteOnly))
        gate.close();
}

QStringList ResourceDir::recorded() const {
    return read_nul_separated(file(QStringLiteral("esptool.record")));
}

QStringList read_nul_separated(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList items = QString::fromUtf8(in.readAll()).split(QChar(u'\0'));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

AppUnderTest::AppUnderTest(const RunLocation& run) {
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    root = new RootWindow;
    app = std::make_unique<FlasherApp>(root, run, std::move(scripted));
    root->set_close_handler([this] { app->on_closing(); });
}

AppUnderTest::~AppUnderTest() {
    app.reset();
    delete root.data();
    // The tool of a job still running has been told to stop; let its worker wind down
    // without blocking the event loop.
    if (!QTest::qWaitFor([] { return running_workers() == 0; }, 10000))
        qWarning("a job worker is still running");
    wait_for_workers(std::chrono::seconds(0));
}

bool AppUnderTest::wait_until_idle(int timeout_ms) {
    return QTest::qWaitFor([this] { return !app->flashing; }, timeout_ms);
}

QString transcript_path(const QString& name) {
    return QStringLiteral(TEST_DATA_DIR "/") + name;
}
