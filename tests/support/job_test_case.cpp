#include "support/job_test_case.h"

#include "jobs/job_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif

namespace {

// Where QDir::tempPath() looks first.
#ifdef Q_OS_WIN
constexpr const char* temp_variables[] = {"TMP", "TEMP"};
#else
constexpr const char* temp_variables[] = {"TMPDIR"};
#endif

#ifdef Q_OS_WIN
// The processes running now, from a Toolhelp snapshot: id and program path.
QList<std::pair<qint64, QString>> running_processes() {
    QList<std::pair<qint64, QString>> running;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return running;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // Stays empty when the process cannot be opened or queried. The id is listed all the same,
        // so process_gone() still sees it while stand_ins_under() passes it over.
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
#endif

} // namespace

PrivateTemp::PrivateTemp() : dir_(std::make_unique<QTemporaryDir>()) {
    for (const char* name : temp_variables) {
        // old_[i] belongs to temp_variables[i]; the destructor relies on this order.
        old_.append(qgetenv(name));
        qputenv(name, QFile::encodeName(QDir::toNativeSeparators(dir_->path())));
    }
}

// The body runs before dir_ is destroyed, so the variables stop naming the directory before it is
// removed.
PrivateTemp::~PrivateTemp() {
    for (qsizetype i = 0; i < old_.size(); ++i)
        qputenv(temp_variables[i], old_[i]);
}

#ifdef Q_OS_WIN
QStringList stand_ins_under(const QString& root) {
    QStringList alive;
    for (const auto& [pid, program] : running_processes()) {
        if (program.startsWith(root, Qt::CaseInsensitive) &&
            program.endsWith(QStringLiteral("/esptool.exe"), Qt::CaseInsensitive))
            alive << QString::number(pid);
    }
    return alive;
}

bool process_gone(qint64 pid) {
    for (const auto& process : running_processes()) {
        if (process.first == pid)
            return false;
    }
    return true;
}
#else
QStringList stand_ins_under(const QString& root) {
    QStringList alive;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString exe = QFile::symLinkTarget(proc.filePath(pid + QStringLiteral("/exe")));
        // Linux appends " (deleted)" to the link once the executable is unlinked, so the name is
        // looked for anywhere in the path, not just at its end.
        if (exe.startsWith(root) && exe.contains(QStringLiteral("esptool.exe")))
            alive << pid;
    }
    return alive;
}

bool process_gone(qint64 pid) {
    // An ended process keeps its /proc entry until it is reaped, so a zombie does not count as
    // gone.
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
#endif

QStringList temporary_copies_under(const QString& root) {
    return QDir(root).entryList({QStringLiteral("firmware-flasher-*")}, QDir::Dirs);
}

void JobTestCase::initTestCase() {
    QCOMPARE(QDir::tempPath(), temp_.path());
}

void JobTestCase::cleanupTestCase() {
    QTRY_COMPARE(JobController::running_workers(), 0);
    QTRY_COMPARE(stand_ins_under(temp_.path()), QStringList());
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
}
