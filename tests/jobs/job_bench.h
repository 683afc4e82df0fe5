// The window fixture for the job tests, plus the checks that every job test program runs at its
// end: stand-ins still alive, temporary copies left behind. Header-only; shared by the programs
// in tests/jobs and tests/windows.
#pragma once

#include "jobs/job_controller.h"
#include "support/window_bench.h"
#include "ui/log_pane.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif

namespace job_test {

// The window fixture (tests/support/window_bench.h) under the names the job tests use.
using fixture::Bench;
using fixture::hint;
using fixture::no_device_line;
using fixture::Run;
using fixture::Seen;
namespace box = fixture::box;

#ifdef Q_OS_WIN
// The processes running now, from a Toolhelp snapshot: id and program path.
inline QList<std::pair<qint64, QString>> running_processes() {
    QList<std::pair<qint64, QString>> running;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return running;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        QString program;
        if (const HANDLE process =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            wchar_t path[MAX_PATH * 4];
            DWORD size = DWORD(std::size(path));
            if (QueryFullProcessImageNameW(process, 0, path, &size))
                program = QDir::fromNativeSeparators(QString::fromWCharArray(path, int(size)));
            CloseHandle(process);
        }
        running.append({qint64(entry.th32ProcessID), program});
    }
    CloseHandle(snapshot);
    return running;
}

// Every stand-in still alive whose program lies under `root`.
inline QStringList stand_ins_under(const QString& root) {
    QStringList alive;
    for (const auto& [pid, program] : running_processes()) {
        if (program.startsWith(root, Qt::CaseInsensitive) &&
            program.endsWith(QStringLiteral("/esptool.exe"), Qt::CaseInsensitive))
            alive << QString::number(pid);
    }
    return alive;
}
#else
// Every stand-in still alive whose program lies under `root`.
inline QStringList stand_ins_under(const QString& root) {
    QStringList alive;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString exe = QFile::symLinkTarget(proc.filePath(pid + QStringLiteral("/exe")));
        if (exe.startsWith(root) && exe.contains(QStringLiteral("esptool.exe")))
            alive << pid;
    }
    return alive;
}
#endif

// Temporary copies of the built-in image left in `root`.
inline QStringList temporary_copies_under(const QString& root) {
    return QDir(root).entryList({QStringLiteral("firmware-flasher-*")}, QDir::Dirs);
}

// Puts the program's temporary files into a directory of its own, so that the end-of-suite
// checks see only what this program made.
class PrivateTemp {
public:
    PrivateTemp() {
        dir_ = std::make_unique<QTemporaryDir>();
        for (const char* name : names) {
            old_.append(qgetenv(name));
            qputenv(name, QFile::encodeName(QDir::toNativeSeparators(dir_->path())));
        }
    }
    ~PrivateTemp() {
        for (qsizetype i = 0; i < old_.size(); ++i)
            qputenv(names[i], old_[i]);
    }
    QString path() const { return dir_->path(); }

private:
    // Where QDir::tempPath() looks first.
#ifdef Q_OS_WIN
    static constexpr const char* names[] = {"TMP", "TEMP"};
#else
    static constexpr const char* names[] = {"TMPDIR"};
#endif
    QByteArrayList old_;
    std::unique_ptr<QTemporaryDir> dir_;
};

#ifdef Q_OS_WIN
inline bool process_gone(qint64 pid) {
    for (const auto& process : running_processes()) {
        if (process.first == pid)
            return false;
    }
    return true;
}
#else
inline bool process_gone(qint64 pid) {
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
#endif

} // namespace job_test
