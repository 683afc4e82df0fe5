// The installed Windows folder that the .zip holds and the installer puts down (CTest installs
// the build into PACKAGE_PREFIX first): exactly the files a Windows PC without Qt needs, the
// executable's icon and version resource, and, started with nothing but the system folders on
// PATH, a program that runs packaged and shows the standard buttons in Chinese.
#include "support/resource_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

namespace {

const QString builtin_image_option = QStringLiteral(BUILTIN_IMAGE_OPTION);
// Whether the package carries a real esptool.exe (FLASHER_WINDOWS_ESPTOOL) instead of the launcher.
const bool bundles_esptool = !QStringLiteral(BUNDLED_ESPTOOL_OPTION).isEmpty();

QString installed(const QString& name) {
    return QDir(QStringLiteral(PACKAGE_PREFIX)).filePath(name);
}

// A string of the version resource, e.g. "FileDescription".
QString version_string(const QByteArray& resource, const QString& name) {
    void* value = nullptr;
    UINT length = 0;
    const QString key = QStringLiteral("\\StringFileInfo\\080404b0\\") + name;
    if (!VerQueryValueW(resource.constData(), reinterpret_cast<LPCWSTR>(key.utf16()), &value,
                        &length))
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value)).left(int(length));
}

#pragma pack(push, 2)
// One image of an icon group in an executable's resources (the group's header is 6 bytes).
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

QString size_text(int width, int height) {
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

// The sizes of the images in the executable's first icon group, the icon Explorer shows.
QStringList icon_sizes_in(const QString& executable) {
    struct Search {
        HMODULE module;
        QStringList sizes;
    } search{LoadLibraryExW(reinterpret_cast<LPCWSTR>(executable.utf16()), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE),
             {}};
    if (!search.module)
        return {};
    EnumResourceNamesW(
        search.module, RT_GROUP_ICON,
        [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR context) -> BOOL {
            auto& sizes = reinterpret_cast<Search*>(context)->sizes;
            const HRSRC group = FindResourceW(module, name, type);
            const auto* header =
                static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
            if (!header)
                return FALSE;
            const WORD count = *reinterpret_cast<const WORD*>(header + 4);
            const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 6);
            for (WORD i = 0; i < count; ++i)
                sizes.append(size_text(entries[i].width ? entries[i].width : 256,
                                       entries[i].height ? entries[i].height : 256));
            return FALSE; // the first group only
        },
        reinterpret_cast<LONG_PTR>(&search));
    FreeLibrary(search.module);
    search.sizes.sort();
    return search.sizes;
}

// Only the system folders: the Qt and MinGW folders that the tests themselves run with must
// not stand in for a DLL missing from the package.
QProcessEnvironment bare_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString windows = env.value(QStringLiteral("SystemRoot"), QStringLiteral("C:\\windows"));
    env.insert(QStringLiteral("PATH"), windows + QStringLiteral("\\system32;") + windows);
    return env;
}

} // namespace

class TestWindowsPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folder_holds_what_the_program_needs();
    void guide_and_licence_texts_data();
    void guide_and_licence_texts();
    void qt_source_files_data();
    void qt_source_files();
    void esptool_exe_is_the_launcher_or_the_given_tool();
    void executable_is_a_window_program_with_the_icon();
    void version_resource_data();
    void version_resource();
    void program_runs_packaged_with_chinese_buttons();
    void installed_program_starts();

private:
    static QString executable();
    // A copy of the installed folder with the offscreen platform added, so that programs in it
    // run without a display.
    void make_runnable_copy();

    QTemporaryDir copy_;
    QTemporaryDir elsewhere_; // an unrelated working directory
};

void TestWindowsPackage::initTestCase() {
    QVERIFY2(QFileInfo::exists(installed(QStringLiteral("firmware-flasher.exe"))),
             "no installed folder: run this test through ctest, which installs it first");
    make_runnable_copy();
}

void TestWindowsPackage::make_runnable_copy() {
    QVERIFY(copy_.isValid());
    QVERIFY(elsewhere_.isValid());
    const QDir copy(copy_.path());
    for (const QString& file : files_under(QStringLiteral(PACKAGE_PREFIX))) {
        QVERIFY(copy.mkpath(QFileInfo(file).path()));
        QVERIFY(QFile::copy(installed(file), copy.filePath(file)));
    }
    QVERIFY(QFile::copy(QStringLiteral(OFFSCREEN_PLUGIN_PATH),
                        copy.filePath(QStringLiteral("platforms/qoffscreen.dll"))));
    QVERIFY(QFile::copy(QStringLiteral(INSTALLED_PROBE_PATH),
                        copy.filePath(QStringLiteral("installed_probe.exe"))));
}

void TestWindowsPackage::folder_holds_what_the_program_needs() {
    QStringList expected{"firmware-flasher.exe",
                         "firmware-flasher.package",
                         "app.ico",
                         "esptool.exe",
                         "Qt6Core.dll",
                         "Qt6Gui.dll",
                         "Qt6Widgets.dll",
                         "platforms/qwindows.dll",
                         "styles/qwindowsvistastyle.dll",
                         "imageformats/qico.dll",
                         "libstdc++-6.dll",
                         "libgcc_s_seh-1.dll",
                         "libwinpthread-1.dll",
                         "translations/qtbase_zh_CN.qm",
                         "使用指南.html",
                         "licenses/LICENSE.txt",
                         "licenses/NOTICE.txt",
                         "licenses/Qt-LGPL-3.0.txt",
                         "licenses/Qt-GPL-3.0.txt",
                         "licenses/Qt-README.txt",
                         "licenses/Qt-copyright.txt",
                         "licenses/Qt-translations-copyright.txt",
                         "licenses/Qt-source/README.md",
                         "licenses/Qt-source/build-qt-windows.sh",
                         "licenses/Qt-source/mingw-w64-x86_64.cmake",
                         "licenses/Qt-source/patches/windows-plugin-optional-wintab.patch",
                         "licenses/MinGW-runtime.txt"};
    if (!builtin_image_option.isEmpty())
        expected.append(QStringLiteral("ESP32-C5_mpy.bin"));
    if (bundles_esptool)
        expected.append(QStringLiteral("licenses/esptool-GPL-2.0.txt"));
    else // the folder the launcher looks in first, with its note
        expected.append(QStringLiteral("esptool/说明.txt"));
    expected.sort();
    QCOMPARE(files_under(QStringLiteral(PACKAGE_PREFIX)), expected);

    QCOMPARE(QFileInfo(installed(QStringLiteral("firmware-flasher.package"))).size(), 0);
    if (!builtin_image_option.isEmpty())
        QVERIFY(file_contents(installed(QStringLiteral("ESP32-C5_mpy.bin"))) ==
                file_contents(builtin_image_option));
}

void TestWindowsPackage::guide_and_licence_texts_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("holds"); // lines it must hold, each on a line of its own

    QTest::newRow("LICENSE.txt") << "licenses/LICENSE.txt"
                                 << QStringList{"                                 Apache License"};
    QTest::newRow("NOTICE.txt") << "licenses/NOTICE.txt"
                                << QStringList{"firmware-flasher (ESP固件烧录工具)"};
    QTest::newRow("Qt-LGPL-3.0.txt")
        << "licenses/Qt-LGPL-3.0.txt"
        << QStringList{"                   GNU LESSER GENERAL PUBLIC LICENSE"};
    QTest::newRow("Qt-GPL-3.0.txt")
        << "licenses/Qt-GPL-3.0.txt"
        << QStringList{"                    GNU GENERAL PUBLIC LICENSE",
                       "                       Version 3, 29 June 2007"};
    // The source as scripts/qt-windows/build-qt-windows.sh pins it, and the source of the
    // translation as dpkg names it on Debian 12.
    QTest::newRow("Qt-README.txt")
        << "licenses/Qt-README.txt"
        << QStringList{
               "The Qt DLLs are built from Debian's source package qt6-base, version 6.4.2+dfsg-10",
               "  1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970  "
               "qt6-base_6.4.2+dfsg-10.dsc",
               "  4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e  "
               "qt6-base_6.4.2+dfsg.orig.tar.xz",
               "  d1a2621b1acb1606db7274ccdb96654564cea04af836c5b86da94e150714d16c  "
               "qt6-base_6.4.2+dfsg-10.debian.tar.xz",
               "https://snapshot.debian.org/package/qt6-base/6.4.2%2Bdfsg-10/ , and while it is",
               "- One patch of the program's developers, "
               "Qt-source\\patches\\windows-plugin-optional-wintab.patch",
               "translations\\qtbase_zh_CN.qm is taken unmodified from Debian's package "
               "qt6-translations-l10n",
               "6.4.2-1, built from Debian's source package qt6-translations, version 6.4.2-1 "
               "(Qt's",
               "https://snapshot.debian.org/package/qt6-translations/6.4.2-1/"};
    QTest::newRow("Qt-translations-copyright.txt")
        << "licenses/Qt-translations-copyright.txt"
        << QStringList{"Upstream-Name: qttranslations-everywhere-src",
                       "License: GPL-3 with Qt-1.0 exception", " The Qt Company GPL Exception 1.0"};
    QTest::newRow("MinGW-runtime.txt")
        << "licenses/MinGW-runtime.txt"
        << QStringList{"GCC RUNTIME LIBRARY EXCEPTION", "Files: mingw-w64-libraries/winpthreads/*",
                       "                    GNU GENERAL PUBLIC LICENSE"};
    if (bundles_esptool)
        QTest::newRow("esptool-GPL-2.0.txt")
            << "licenses/esptool-GPL-2.0.txt"
            << QStringList{"                       Version 2, June 1991"};
    else
        QTest::newRow("esptool/说明.txt")
            << "esptool/说明.txt"
            << QStringList{"ESP固件烧录工具用乐鑫的 esptool.exe "
                           "烧录和擦除芯片，它应该放在这里（本文件旁边）：",
                           "1. 打开 https://github.com/espressif/esptool/releases/tag/v5.3.1 ，",
                           "   在 Assets 中下载 esptool-v5.3.1-windows-amd64.zip。"};
}

void TestWindowsPackage::guide_and_licence_texts() {
    QFETCH(QString, file);
    QFETCH(QStringList, holds);

    // In Windows line ends, so that every Notepad shows the lines apart.
    const QByteArray text = file_contents(installed(file));
    QVERIFY(!text.isEmpty());
    QCOMPARE(text.count("\r\n"), text.count('\n'));
    const QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    for (const QString& line : holds)
        QVERIFY2(lines.contains(line), qPrintable(line));
    // A Chinese text starts with a byte order mark: without it, the Notepad of Windows 10
    // before 1903 reads it in the ANSI code page.
    if (file.contains(u'说'))
        QVERIFY(text.startsWith("\xEF\xBB\xBF"));

    // The guide is the source file itself: one self-contained page.
    QVERIFY(file_contents(installed(QStringLiteral("使用指南.html"))) ==
            file_contents(QStringLiteral(GUIDE_PATH)));
}

void TestWindowsPackage::qt_source_files_data() {
    QTest::addColumn<QString>("file");   // in licenses\Qt-source
    QTest::addColumn<QString>("source"); // in scripts/qt-windows

    for (const char* file : {"build-qt-windows.sh", "mingw-w64-x86_64.cmake", "README.md",
                             "patches/windows-plugin-optional-wintab.patch"})
        QTest::newRow(file) << file << file;
}

void TestWindowsPackage::qt_source_files() {
    QFETCH(QString, file);
    QFETCH(QString, source);

    // Byte for byte what Qt is built with: a script and a patch with Windows line ends would
    // no longer run or apply.
    const QByteArray shipped =
        file_contents(installed(QStringLiteral("licenses/Qt-source/") + file));
    QVERIFY(!shipped.isEmpty());
    QVERIFY(shipped == file_contents(QStringLiteral(QT_WINDOWS_DIR "/") + source));
}

void TestWindowsPackage::esptool_exe_is_the_launcher_or_the_given_tool() {
    const QByteArray tool = file_contents(installed(QStringLiteral("esptool.exe")));
    QVERIFY(!tool.isEmpty());
    QVERIFY(tool == file_contents(QStringLiteral(EXPECTED_ESPTOOL_PATH)));
}

QString TestWindowsPackage::executable() {
    return QDir::toNativeSeparators(installed(QStringLiteral("firmware-flasher.exe")));
}

void TestWindowsPackage::executable_is_a_window_program_with_the_icon() {
    // A GUI program: no console window opens beside the window.
    const QByteArray image = file_contents(executable());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.constData());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.constData() + dos->e_lfanew);
    QCOMPARE(nt->OptionalHeader.Subsystem, WORD(IMAGE_SUBSYSTEM_WINDOWS_GUI));

    // The icon Explorer and the taskbar show: every image of app.ico.
    QStringList ico_sizes;
    QImageReader ico(installed(QStringLiteral("app.ico")));
    for (int i = 0; i < ico.imageCount() && ico.jumpToImage(i); ++i) {
        const QSize size = ico.read().size();
        ico_sizes.append(size_text(size.width(), size.height()));
    }
    ico_sizes.sort();
    QCOMPARE(ico_sizes, QStringList({"16x16", "24x24", "256x256", "32x32", "48x48", "64x64"}));
    QCOMPARE(icon_sizes_in(executable()), ico_sizes);
    if (!bundles_esptool) // the launcher shows the program's icon too
        QCOMPARE(icon_sizes_in(QDir::toNativeSeparators(installed(QStringLiteral("esptool.exe")))),
                 ico_sizes);
}

void TestWindowsPackage::version_resource_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key"); // under \StringFileInfo\080404b0, or "\" for the numbers
    QTest::addColumn<QString>("expected");

    const QString version = QStringLiteral(PROJECT_VERSION);
    const QString company = QStringLiteral("ESP固件烧录工具 开发者");
    const QString copyright = QStringLiteral("Copyright 2026 The firmware-flasher developers");
    QStringList files{QStringLiteral("firmware-flasher.exe")};
    if (!bundles_esptool)
        files.append(QStringLiteral("esptool.exe")); // the launcher
    for (const QString& file : files) {
        const QByteArray name = file.toUtf8();
        const bool launcher = file == u"esptool.exe";
        QTest::addRow("%s file description", name.constData())
            << file << "FileDescription"
            << (launcher ? QStringLiteral("ESP固件烧录工具 esptool 启动器")
                         : QStringLiteral("ESP固件烧录工具"));
        QTest::addRow("%s product name", name.constData()) << file << "ProductName"
                                                           << "ESP固件烧录工具";
        QTest::addRow("%s product version", name.constData())
            << file << "ProductVersion" << version;
        QTest::addRow("%s file version", name.constData()) << file << "FileVersion" << version;
        QTest::addRow("%s file version numbers", name.constData()) << file << "\\" << version;
        // As the installer names the publisher, and with the copyright line of NOTICE.
        QTest::addRow("%s company", name.constData()) << file << "CompanyName" << company;
        QTest::addRow("%s copyright", name.constData()) << file << "LegalCopyright" << copyright;
    }
}

void TestWindowsPackage::version_resource() {
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // As Explorer's properties read it.
    const QString exe = QDir::toNativeSeparators(installed(file)); // kept: `path` points into it
    const auto path = reinterpret_cast<LPCWSTR>(exe.utf16());
    QByteArray resource(int(GetFileVersionInfoSizeW(path, nullptr)), '\0');
    QVERIFY(!resource.isEmpty());
    QVERIFY(GetFileVersionInfoW(path, 0, DWORD(resource.size()), resource.data()));
    if (key != u"\\") {
        QCOMPARE(version_string(resource, key), expected);
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(resource.constData(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const QStringList numbers = expected.split(u'.');
    QCOMPARE(HIWORD(fixed->dwFileVersionMS), numbers.value(0).toUInt());
    QCOMPARE(LOWORD(fixed->dwFileVersionMS), numbers.value(1).toUInt());
    QCOMPARE(HIWORD(fixed->dwFileVersionLS), numbers.value(2).toUInt());
}

void TestWindowsPackage::program_runs_packaged_with_chinese_buttons() {
    QProcess probe;
    probe.setWorkingDirectory(elsewhere_.path());
    probe.setProcessEnvironment(bare_environment());
    probe.start(QDir(copy_.path()).filePath(QStringLiteral("installed_probe.exe")),
                {QStringLiteral("-platform"), QStringLiteral("offscreen")},
                QIODevice::ReadOnly | QIODevice::Text);
    QVERIFY2(probe.waitForFinished(60000), qPrintable(probe.errorString()));
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("packaged"));
    QCOMPARE(QDir(lines[1]).canonicalPath(), QDir(copy_.path()).canonicalPath());
    QCOMPARE(lines[2], QStringLiteral("是(&Y)"));
}

void TestWindowsPackage::installed_program_starts() {
    QProcess program;
    program.setWorkingDirectory(elsewhere_.path());
    program.setProcessEnvironment(bare_environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    // Offscreen through the environment (QT_QPA_PLATFORM): the program takes no argument.
    program.start(QDir(copy_.path()).filePath(QStringLiteral("firmware-flasher.exe")), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Still running after two seconds: no DLL or plugin missing.
    QVERIFY2(!program.waitForFinished(2000), program.readAll().constData());
    program.kill();
    QVERIFY(program.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(TestWindowsPackage)
#include "test_windows_package.moc"
