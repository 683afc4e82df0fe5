// What every test program that runs jobs shares: the jobs' temporary files in a directory of
// the program's own, the stand-ins still alive and the temporary copies left behind, and the
// checks that the program runs at its start and its end. Shared by the programs in tests/jobs
// and tests/windows.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Puts the program's temporary files into a directory of its own, so that the end-of-suite
// checks see only what this program made.
class PrivateTemp {
public:
    PrivateTemp();
    ~PrivateTemp();
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;

    QString path() const { return dir_->path(); }

private:
    QByteArrayList old_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Every stand-in still alive whose program lies under `root`: their process ids.
QStringList stand_ins_under(const QString& root);

// Temporary copies of the built-in image left in `root`.
QStringList temporary_copies_under(const QString& root);

// Whether the process `pid` has gone.
bool process_gone(qint64 pid);

// The test class of a program that runs jobs. Its jobs' temporary files go into `temp_`; at
// the start the system's temporary directory is that one, and once the last test has run no
// job's worker still runs, no stand-in under it is alive and no temporary copy of the built-in
// image is left there. A class with a set-up of its own declares initTestCase() and calls this
// one's first.
class JobTestCase : public QObject {
    Q_OBJECT

protected slots:
    void initTestCase();
    void cleanupTestCase();

protected:
    PrivateTemp temp_;
};
