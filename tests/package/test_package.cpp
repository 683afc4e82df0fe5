// The packaged folder that `cmake --install` makes: what it holds, that the esptool it brings
// runs through the installed launcher, that a program inside it finds its resource files from
// any working directory (also through the bin/ symlink), that the installed program starts,
// and that a flash job of the built-in image in a packaged run
// writes from a temporary copy that is gone afterwards.
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace {

const QString package_subdir = QStringLiteral("lib/firmware-flasher");
const QString builtin_image_option = QStringLiteral(BUILTIN_IMAGE_OPTION);

const QString vendored_esptool = QStringLiteral(VENDORED_ESPTOOL_DIR);

// The files under `folder`, as paths relative to it, sorted.
QStringList files_under(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Copies the files of `from` (one level, as the package folder is) into `to`.
bool copy_folder(const QString& from, const QString& to) {
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(entry.filePath(), QDir(to).filePath(entry.fileName())))
            return false;
    }
    return true;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folder_holds_program_and_resources();
    void icon_has_every_size_data();
    void icon_has_every_size();
    void desktop_entry_and_theme_icons();
    void bundled_esptool_is_the_vendored_copy();
    void udev_rule_is_the_package_rule();
    void bundled_esptool_runs();
    void program_finds_its_folder_from_anywhere_data();
    void program_finds_its_folder_from_anywhere();
    void installed_program_starts();
    void flash_job_writes_from_temporary_copy();

private:
    QString package_dir() const { return QDir(prefix_.path()).filePath(package_subdir); }

    QTemporaryDir prefix_;
    QTemporaryDir elsewhere_; // an unrelated working directory
};

void TestPackage::initTestCase() {
    QVERIFY(prefix_.isValid());
    QVERIFY(elsewhere_.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND_PATH),
                  {QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                   QStringLiteral("--prefix"), prefix_.path()});
    QVERIFY(install.waitForFinished(120000));
    const QByteArray log = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             log.constData());
}

void TestPackage::folder_holds_program_and_resources() {
    QStringList expected{QStringLiteral("firmware-flasher"), QStringLiteral("app.ico"),
                         QStringLiteral("esptool.exe"), QStringLiteral("firmware-flasher.package"),
                         QStringLiteral("python")};
    if (!builtin_image_option.isEmpty())
        expected.append(QStringLiteral("ESP32-C5_mpy.bin"));
    const QDir folder(package_dir());
    QCOMPARE(
        sorted(folder.entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)),
        sorted(expected));

    for (const char* program : {"firmware-flasher", "esptool.exe"}) {
        const QFileInfo info(folder.filePath(QString::fromLatin1(program)));
        QVERIFY2(info.isExecutable(), program);
    }
    QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("firmware-flasher.package"))).size(), 0);
    if (!builtin_image_option.isEmpty()) {
        QFile original(builtin_image_option);
        QFile installed(folder.filePath(QStringLiteral("ESP32-C5_mpy.bin")));
        QVERIFY(original.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly));
        QVERIFY(original.readAll() == installed.readAll());
    }

    const QFileInfo link(QDir(prefix_.path()).filePath(QStringLiteral("bin/firmware-flasher")));
    QVERIFY(link.isSymLink());
    // Relative, so that the tree works wherever it is unpacked (the .tar.gz, DESTDIR).
    QVERIFY(std::filesystem::read_symlink(link.filePath().toStdString()).is_relative());
    QCOMPARE(link.canonicalFilePath(),
             QFileInfo(folder.filePath(QStringLiteral("firmware-flasher"))).canonicalFilePath());
}

void TestPackage::icon_has_every_size_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("in_ico"); // app.ico: the window's sizes and Explorer's 256 pixels
    for (const int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size << (size <= 64 || size == 256);
    QTest::addRow("24, app.ico only") << 24 << true;
}

void TestPackage::icon_has_every_size() {
    QFETCH(int, size);
    QFETCH(bool, in_ico);
    // Qt reads ICO through its imageformats plugin; every small size must be one of the images.
    QImageReader reader(QDir(package_dir()).filePath(QStringLiteral("app.ico")));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.imageCount(), 6);
    bool found = false;
    for (int i = 0; i < reader.imageCount() && !found; ++i) {
        QVERIFY(reader.jumpToImage(i));
        found = reader.read().size() == QSize(size, size);
    }
    QCOMPARE(found, in_ico);
    if (size == 24)
        return; // the theme has no 24-pixel icon

    const QString theme_png =
        QDir(prefix_.path())
            .filePath(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/firmware-flasher.png").arg(size));
    QCOMPARE(QImage(theme_png).size(), QSize(size, size));
}

void TestPackage::desktop_entry_and_theme_icons() {
    QFile entry(QDir(prefix_.path())
                    .filePath(QStringLiteral("share/applications/firmware-flasher.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    for (const char* line :
         {"Type=Application", "Exec=firmware-flasher", "Icon=firmware-flasher", "Terminal=false"})
        QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
    QVERIFY(lines.contains(QStringLiteral("Name[zh_CN]=ESP固件烧录工具")));

    // The scalable icon is the drawing itself.
    const QDir prefix(prefix_.path());
    QCOMPARE(contents(prefix.filePath(
                 QStringLiteral("share/icons/hicolor/scalable/apps/firmware-flasher.svg"))),
             contents(QStringLiteral(APP_SVG_PATH)));
    const QString metainfo = QString::fromUtf8(contents(
        prefix.filePath(QStringLiteral("share/metainfo/io.github.firmware_flasher.metainfo.xml"))));
    QVERIFY(metainfo.contains(
        QStringLiteral("<launchable type=\"desktop-id\">firmware-flasher.desktop</launchable>")));
}

// python/ holds esptool's package exactly as vendored (no file more, none less, none changed);
// its licence and origin lie with the other notices.
void TestPackage::bundled_esptool_is_the_vendored_copy() {
    const QString vendored = vendored_esptool + QStringLiteral("/esptool");
    const QString installed = package_dir() + QStringLiteral("/python/esptool");
    QStringList expected = files_under(vendored);
    expected.removeIf([](const QString& file) { return file.contains(u"__pycache__"); });
    QVERIFY(expected.contains(QStringLiteral("__init__.py")));
    QCOMPARE(files_under(installed), expected);
    for (const QString& file : expected)
        QVERIFY2(contents(vendored + u'/' + file) == contents(installed + u'/' + file),
                 qPrintable(file));

    const QDir doc(QDir(prefix_.path()).filePath(QStringLiteral("share/doc/firmware-flasher")));
    for (const char* file :
         {"LICENSE", "NOTICE", "NOTICES.md", "esptool/LICENSE", "esptool/VENDORED.md"})
        QVERIFY2(doc.exists(QString::fromLatin1(file)), file);
    // The guide, as it is in the source.
    QCOMPARE(contents(doc.filePath(QStringLiteral("使用指南.html"))),
             contents(QStringLiteral(GUIDE_PATH)));
}

// The .tar.gz carries the udev rule that the .deb installs (its header says how to install it
// by hand), under the name the .deb gives it.
void TestPackage::udev_rule_is_the_package_rule() {
    const QString installed =
        QDir(prefix_.path()).filePath(QStringLiteral("lib/udev/rules.d/60-firmware-flasher.rules"));
    QVERIFY2(QFileInfo::exists(installed), qPrintable(installed));
    QCOMPARE(contents(installed), contents(QStringLiteral(UDEV_RULE_PATH)));
}

void TestPackage::bundled_esptool_runs() {
    // Started as the program starts it: by its path in the folder, from an unrelated directory,
    // with no other esptool anywhere on PATH.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.remove(QStringLiteral("PYTHONPATH"));
    env.remove(QStringLiteral("FIRMWARE_FLASHER_ESPTOOL"));
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(elsewhere_.path());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QDir(package_dir()).filePath(QStringLiteral("esptool.exe")),
               {QStringLiteral("version")});
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
    QVERIFY(tool.waitForFinished(60000));
    const QString output = QString::fromUtf8(tool.readAll());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(output, QStringLiteral("esptool v5.3.1\n5.3.1\n"));
}

void TestPackage::program_finds_its_folder_from_anywhere_data() {
    QTest::addColumn<QString>("placed_at");  // where the probe program lies, under the prefix
    QTest::addColumn<QString>("started_as"); // what is started, under the prefix
    QTest::addColumn<bool>("packaged");

    QTest::newRow("inside the folder") << package_subdir + QStringLiteral("/probe")
                                       << package_subdir + QStringLiteral("/probe") << true;
    QTest::newRow("through a symlink in bin")
        << package_subdir + QStringLiteral("/probe") << QStringLiteral("bin/probe") << true;
    QTest::newRow("a copy outside the folder is a plain run")
        << QStringLiteral("bin/probe") << QStringLiteral("bin/probe") << false;
}

void TestPackage::program_finds_its_folder_from_anywhere() {
    QFETCH(QString, placed_at);
    QFETCH(QString, started_as);
    QFETCH(bool, packaged);

    const QDir prefix(prefix_.path());
    const QString placed = prefix.filePath(placed_at);
    const QString started = prefix.filePath(started_as);
    QFile::remove(placed);
    QFile::remove(started);
    QVERIFY(QFile::copy(QStringLiteral(RUN_LOCATION_PROBE_PATH), placed));
    if (started != placed)
        QVERIFY(QFile::link(QFileInfo(started).dir().relativeFilePath(placed), started));
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(placed);
        QFile::remove(started);
    });

    QProcess probe;
    probe.setWorkingDirectory(elsewhere_.path());
    probe.start(started, {});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);

    const QString base =
        packaged ? QDir(package_dir()).canonicalPath() : QDir(elsewhere_.path()).canonicalPath();
    QStringList expected{packaged ? QStringLiteral("packaged") : QStringLiteral("plain"), base};
    for (const char* name : {"app.ico", "esptool.exe", "ESP32-C5_mpy.bin"})
        expected.append(base + u'/' + QString::fromLatin1(name));
    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    lines.removeAll(QString());
    for (QString& line : lines) // the temporary directory may itself lie behind a symlink
        line.replace(QDir(elsewhere_.path()).absolutePath(),
                     QDir(elsewhere_.path()).canonicalPath());
    QCOMPARE(lines, expected);

    // The same decision in-process, as the application object makes it.
    const RunLocation run = RunLocation::from_executable_dir(package_dir());
    QVERIFY(run.packaged());
    for (const char* name : {"app.ico", "esptool.exe"})
        QVERIFY(QFileInfo::exists(resource_path(QString::fromLatin1(name), run)));
}

void TestPackage::installed_program_starts() {
    // Started as the desktop entry starts it: through bin/, from an unrelated directory.
    QProcess program;
    program.setWorkingDirectory(elsewhere_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QDir(prefix_.path()).filePath(QStringLiteral("bin/firmware-flasher")), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Still running after a second: it did not abort at start (a missing plugin or library).
    QVERIFY2(!program.waitForFinished(1000), program.readAll().constData());
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    // SIGTERM ends the program as closing its window does.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestPackage::flash_job_writes_from_temporary_copy() {
    // A copy of the installed folder in which the stand-in plays the flashing tool and a test
    // image plays the built-in one (when the build was given none).
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    QVERIFY(copy_folder(package_dir(), copy.path()));
    const QDir folder(copy.path());
    const QString tool = folder.filePath(QStringLiteral("esptool.exe"));
    QVERIFY(QFile::remove(tool));
    QVERIFY(QFile::copy(QStringLiteral(FAKE_ESPTOOL_PATH), tool));
    const QString image = folder.filePath(QStringLiteral("ESP32-C5_mpy.bin"));
    if (!QFileInfo::exists(image)) {
        QFile test_image(image);
        QVERIFY(test_image.open(QIODevice::WriteOnly));
        test_image.write(QByteArray(4096, '\x5a'));
    }

    AppUnderTest under_test(RunLocation::from_executable_dir(copy.path()));
    FlasherApp& app = *under_test.app;
    QVERIFY(app.run_location().packaged());
    // app.ico beside it, the window's sizes only: the 256-pixel image is Explorer's, and
    // decoding it would slow the start-up.
    QList<QSize> icon_sizes = under_test.root->windowIcon().availableSizes();
    std::sort(icon_sizes.begin(), icon_sizes.end(),
              [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(icon_sizes, QList<QSize>({{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    QVERIFY(app.default_firmware_available);
    QCOMPARE(app.firmware_mode.get(), QStringLiteral("default"));

    app.start_flashing();
    QVERIFY(under_test.wait_until_idle());
    QCOMPARE(app.status_var.get(), QStringLiteral("烧录成功完成"));

    const QStringList recorded =
        read_nul_separated(folder.filePath(QStringLiteral("esptool.record")));
    QVERIFY(recorded.size() >= 3);
    QCOMPARE(QDir(recorded.first()).canonicalPath(), folder.canonicalPath()); // working directory
    QCOMPARE(recorded[recorded.size() - 2], QStringLiteral("0x2000"));
    const QFileInfo written(recorded.last());
    QCOMPARE(written.fileName(), QStringLiteral("ESP32-C5_mpy.bin"));
    QVERIFY2(written.dir().dirName().startsWith(QStringLiteral("firmware-flasher-")),
             qPrintable(written.filePath()));
    QCOMPARE(QFileInfo(written.absolutePath()).dir().canonicalPath(),
             QDir(QDir::tempPath()).canonicalPath());
    QVERIFY(!written.dir().exists()); // the temporary copy is gone
    QVERIFY(app.temp_firmware_path.get().isEmpty());
    QVERIFY(QFileInfo::exists(image)); // the package's own image is untouched
}

QTEST_MAIN(TestPackage)
#include "test_package.moc"
