// The real esptool against a simulated chip: the simulator (tests/sim_chip/sim_chip.py) as a
// child of the test, a resource directory that runs a vendored esptool through the program's
// own launcher, and ESPTOOL_PORT pointing esptool at the simulator. Header-only, Linux only;
// shared by tests/jobs/test_real_esptool.cpp and bench/real_esptool.cpp.
#pragma once

#include "support/resource_dir.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim_test {

enum class Esptool { V5, V4 };

// The folder holding a vendored esptool's `esptool` package.
inline QString esptool_dir(Esptool version) {
    return version == Esptool::V5 ? QStringLiteral(ESPTOOL_V5_DIR) : QStringLiteral(ESPTOOL_V4_DIR);
}

// Makes a resource directory run the real esptool: the program's launcher as
// "esptool.exe" with "python" beside it naming the vendored copy, as a package lays them out.
inline bool use_real_esptool(ResourceDir& resources, Esptool version) {
    const QString tool = resources.file(QStringLiteral("esptool.exe"));
    QFile::remove(tool);
    return QFile::copy(QStringLiteral(LAUNCHER_PATH), tool) &&
           QFile::setPermissions(tool, QFile::permissions(QStringLiteral(LAUNCHER_PATH))) &&
           QFile::link(esptool_dir(version), resources.file(QStringLiteral("python")));
}

// A simulated chip listening on 127.0.0.1, with its flash in a file of its own. It ends with
// this object (and by itself if the test program dies).
class SimChip {
public:
    // `arguments`: the simulator's options besides the flash file (--chip, --mode, ...).
    explicit SimChip(const QStringList& arguments, const QByteArray& initial_flash = {}) {
        flash_path_ = dir_.filePath(QStringLiteral("flash.bin"));
        log_path_ = dir_.filePath(QStringLiteral("sim.log"));
        QStringList all{QStringLiteral(SIM_CHIP_PATH),
                        QStringLiteral("--flash"),
                        flash_path_,
                        QStringLiteral("--log"),
                        log_path_,
                        QStringLiteral("--time-limit"),
                        QStringLiteral("600")};
        if (!initial_flash.isEmpty()) {
            QFile file(flash_path_);
            if (file.open(QIODevice::WriteOnly))
                file.write(initial_flash);
            all << QStringLiteral("--keep-flash");
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), all + arguments);
        if (process_.waitForReadyRead(10000))
            port_ = process_.readLine().trimmed().toInt();
    }
    ~SimChip() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    SimChip(const SimChip&) = delete;
    SimChip& operator=(const SimChip&) = delete;

    int port() const { return port_; }
    QString url() const { return QStringLiteral("socket://127.0.0.1:%1").arg(port_); }
    QByteArray flash() const {
        QFile file(flash_path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // What the simulator did, one event a line (see sim_chip.py).
    QString log() const {
        QFile file(log_path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QString flash_path_;
    QString log_path_;
    QProcess process_;
    int port_ = 0;
};

// A TCP port of 127.0.0.1 on which nothing listens: bound, then let go.
inline int unused_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Sets ESPTOOL_PORT for the tools the test starts, and restores it afterwards.
class EsptoolPort {
public:
    explicit EsptoolPort(const QString& url) : old_(qgetenv("ESPTOOL_PORT")) {
        had_ = qEnvironmentVariableIsSet("ESPTOOL_PORT");
        qputenv("ESPTOOL_PORT", url.toUtf8());
    }
    ~EsptoolPort() {
        if (had_)
            qputenv("ESPTOOL_PORT", old_);
        else
            qunsetenv("ESPTOOL_PORT");
    }
    EsptoolPort(const EsptoolPort&) = delete;
    EsptoolPort& operator=(const EsptoolPort&) = delete;

private:
    QByteArray old_;
    bool had_ = false;
};

// The command line of a running process, from /proc; empty once it has gone.
inline QStringList command_line(qint64 pid) {
    return read_nul_separated(QStringLiteral("/proc/%1/cmdline").arg(pid));
}

} // namespace sim_test

Q_DECLARE_METATYPE(sim_test::Esptool)
