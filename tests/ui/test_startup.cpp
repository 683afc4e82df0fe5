// Start-up: the resource directory, the initial state and the window as first shown.
#include "support/test_support.h"
#include "ui/ui_helpers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace ui_test;

namespace {

const QString builtin_radio = QStringLiteral("烧录内置MicroPython固件");
const QString external_radio = QStringLiteral("使用外部固件");

// Changes the working directory for one test and puts the old one back.
class WorkingDir {
public:
    // The old directory is saved in the initializer, before the body changes it. Objects of this
    // class must end in the reverse order of their making, or the wrong directory is put back.
    explicit WorkingDir(const QString& dir) : old_(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDir() { QDir::setCurrent(old_); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    QString old_;
};

// Collects the text of each label below `parent`, nested ones included, hidden or not. Labels that
// share one parent come in the order they were added to it, and builtin_panel() compares the whole
// list in that order.
QStringList label_texts(QWidget* parent) {
    QStringList texts;
    for (auto* label : parent->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

// Builds the window in temporary folders and compares its state with what the run location and the
// built-in image should give. A packaged run takes its base folder from RunLocation and a plain
// run from the process's working directory, so tests of plain runs change that directory first.
// Each _data slot fills the table for the test of the same name. The run location and path tests
// need no window at all.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void start_up_state_data();
    void start_up_state();
    void run_location_data();
    void run_location();
    void resource_path_joins_onto_the_base_data();
    void resource_path_joins_onto_the_base();
    void builtin_panel_data();
    void builtin_panel();
    void window_as_first_shown_data();
    void window_as_first_shown();
};

// The built-in image is offered only where it exists and the base folder is the one holding it:
// builtin_offered equals image && (packaged || started_in_resources). The last row has the image
// but looks elsewhere, so it expects false.
void TestStartup::start_up_state_data() {
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("started_in_resources");
    QTest::addColumn<bool>("builtin_offered");

    // A packaged run finds its files wherever it is started.
    QTest::newRow("packaged, image") << true << true << false << true;
    QTest::newRow("packaged, no image") << true << false << false << false;
    QTest::newRow("packaged, image, started in resources") << true << true << true << true;
    // A plain run looks in its working directory only.
    QTest::newRow("plain, image, started in resources") << false << true << true << true;
    QTest::newRow("plain, no image, started in resources") << false << false << true << false;
    QTest::newRow("plain, image, started elsewhere") << false << true << false << false;
}

void TestStartup::start_up_state() {
    QFETCH(bool, packaged);
    QFETCH(bool, image);
    QFETCH(bool, started_in_resources);
    QFETCH(bool, builtin_offered);

    ResourceDir resources;
    if (image)
        resources.add_builtin_image();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // Declared after both folders, so it is destroyed before them: the old working directory is
    // back before the temporary folder is deleted.
    WorkingDir cwd(started_in_resources ? resources.path() : elsewhere.path());
    // The || binds tighter than the ?:, so the base is the resource folder when either flag is
    // set. Only "plain, image, started elsewhere" ends up with the other folder.
    const QString base =
        QDir(started_in_resources || packaged ? resources.path() : elsewhere.path()).absolutePath();

    // An empty RunLocation stands for a plain run, which takes the working directory set above;
    // that is why the Bench is made after `cwd`.
    Bench t(packaged ? RunLocation{resources.path()} : RunLocation{});
    FlasherApp& app = t.app();

    QCOMPARE(app.esptool_path, QDir::toNativeSeparators(base + QStringLiteral("/esptool.exe")));
    // Checked in the rows without an image as well: the path is filled in whether or not the file
    // was found, and default_firmware_available alone tells the two cases apart.
    QCOMPARE(app.default_firmware_path,
             QDir::toNativeSeparators(base + QStringLiteral("/ESP32-C5_mpy.bin")));
    QCOMPARE(app.default_firmware_available, builtin_offered);
    QCOMPARE(app.chip_type.get(), QStringLiteral("esp32c5"));
    QCOMPARE(app.baud_rate.get(), QStringLiteral("460800"));
    QCOMPARE(app.firmware_mode.get(),
             builtin_offered ? QStringLiteral("default") : QStringLiteral("external"));
    QVERIFY(!app.flashing);

    const auto buttons = radios(app);
    if (builtin_offered) {
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), builtin_radio);
        QCOMPARE(buttons[1]->text(), external_radio);
        QVERIFY(buttons[0]->isChecked());
        QVERIFY(!buttons[1]->isChecked());
    } else {
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), external_radio);
        // With no built-in choice beside it, the external radio button moves to the first column
        // instead of leaving a gap.
        QCOMPARE(radio_column(app, buttons[0]), 0);
        QVERIFY(buttons[0]->isChecked());
    }
    // This test never calls show(), so isVisible() would not do here. isVisibleTo() asks whether
    // the frame would appear once the root is shown.
    QCOMPARE(app.file_frame->isVisibleTo(t.root), !builtin_offered);
    // Without the image the panel is a null pointer, not a hidden widget, so code that uses it has
    // to check first.
    QCOMPARE(app.default_info_frame != nullptr, builtin_offered);
    if (app.default_info_frame)
        QVERIFY(app.default_info_frame->isVisibleTo(t.root));

    // The first row exists also while its group box is hidden.
    QCOMPARE(app.firmware_files().size(), size_t(1));
    QCOMPARE(app.firmware_files()[0].use_var.get(), true);
    QCOMPARE(app.firmware_files()[0].file_path.get(), QString());
    QCOMPARE(app.firmware_files()[0].flash_addr.get(), QStringLiteral("0x2000"));

    QCOMPARE(app.status_var.get(), QStringLiteral("就绪"));
    QVERIFY(app.output_text->toPlainText().isEmpty());
    QVERIFY(t.dialogs().shown.isEmpty()); // start-up is silent
}

void TestStartup::run_location_data() {
    QTest::addColumn<bool>("marker");
    QTest::newRow("marker beside the executable") << true;
    QTest::newRow("no marker") << false;
}

void TestStartup::run_location() {
    QFETCH(bool, marker);
    QTemporaryDir exe_dir;
    QVERIFY(exe_dir.isValid());
    if (marker) {
        // The marker is created empty: its presence decides, not its contents.
        QFile file(exe_dir.filePath(QString::fromLatin1(package_marker_name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const RunLocation run = RunLocation::from_executable_dir(exe_dir.path());
    QCOMPARE(run.packaged(), marker);
    QCOMPARE(run.package_dir, marker ? QDir(exe_dir.path()).absolutePath() : QString());
    // An empty directory must count as plain, although QDir reads an empty path as the current
    // directory.
    QVERIFY(!RunLocation::from_executable_dir(QString()).packaged());
    // The test program itself carries no marker.
    QVERIFY(!RunLocation::detect().packaged());
}

void TestStartup::resource_path_joins_onto_the_base_data() {
    QTest::addColumn<bool>("packaged");
    QTest::newRow("packaged: the package folder") << true;
    QTest::newRow("plain: the working directory") << false;
}

void TestStartup::resource_path_joins_onto_the_base() {
    QFETCH(bool, packaged);
    QTemporaryDir package, cwd_dir;
    QVERIFY(package.isValid() && cwd_dir.isValid());
    // Set for packaged rows too, so that a packaged run wrongly using the working directory would
    // give a different path and fail.
    WorkingDir cwd(cwd_dir.path());
    const RunLocation run = packaged ? RunLocation{package.path()} : RunLocation{};
    const QString base = QDir(packaged ? package.path() : cwd_dir.path()).absolutePath();

    QCOMPARE(resource_dir(run), base);
    QCOMPARE(resource_path(QStringLiteral("app.ico"), run),
             QDir::toNativeSeparators(base + QStringLiteral("/app.ico")));
    // Nothing is tested for existence.
    QCOMPARE(resource_path(QStringLiteral("no-such-file.bin"), run),
             QDir::toNativeSeparators(base + QStringLiteral("/no-such-file.bin")));
    // The call without a run location is compared only in the plain row, because there `base` is
    // the working directory; in the packaged row `base` is a folder that this call is told nothing
    // about.
    if (!packaged)
        QCOMPARE(resource_path(QStringLiteral("esptool.exe")),
                 QDir::toNativeSeparators(base + QStringLiteral("/esptool.exe")));
}

void TestStartup::builtin_panel_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("size_line");
    QTest::newRow("the shipped image") << qint64(2249312) << QStringLiteral("大小: 2.15 MB");
    QTest::newRow("empty file") << qint64(0) << QStringLiteral("大小: 0.00 MB");
    QTest::newRow("exactly 1 MiB") << qint64(1048576) << QStringLiteral("大小: 1.00 MB");
    QTest::newRow("rounds up") << qint64(1048576 + 5243) << QStringLiteral("大小: 1.01 MB");
}

void TestStartup::builtin_panel() {
    QFETCH(qint64, size);
    QFETCH(QString, size_line);
    ResourceDir resources;
    resources.add_builtin_image(size);
    Bench t(RunLocation{resources.path()});
    QVERIFY(t.app().default_info_frame);
    QCOMPARE(t.app().default_info_frame->title(), QStringLiteral("内置固件信息"));
    // The whole list is compared, so an added, missing or reordered label fails. Only the size
    // line depends on the file made here; the other four are fixed texts.
    QCOMPARE(label_texts(t.app().default_info_frame),
             QStringList(
                 {QStringLiteral("固件版本: MicroPython v1.27.0-preview.15.g744270ac1.dirty"),
                  QStringLiteral("适配板卡: Nimbrel 2 ESP32-C5 with ESP32C5 ver ECO1"), size_line,
                  QStringLiteral("日期: 2025-08-15"), QStringLiteral("烧录地址: 0x2000")}));

    // Read once: a later change of the file is not noticed.
    QVERIFY(QFile::remove(resources.file(QStringLiteral("ESP32-C5_mpy.bin"))));
    // Going to another chip and back gives the program a chance to look at the file again. With
    // the file gone, a second look would lose the default mode or the size line checked below.
    pick_chip(t.app(), QStringLiteral("esp32"));
    pick_chip(t.app(), QStringLiteral("esp32c5"));
    QCOMPARE(t.app().firmware_mode.get(), QStringLiteral("default"));
    QVERIFY(label_texts(t.app().default_info_frame).contains(size_line));
}

void TestStartup::window_as_first_shown_data() {
    QTest::addColumn<bool>("image");
    QTest::newRow("image found") << true;
    QTest::newRow("image not found") << false;
}

void TestStartup::window_as_first_shown() {
    QFETCH(bool, image);
    ResourceDir resources;
    if (image)
        resources.add_builtin_image();
    Bench t(RunLocation{resources.path()});
    FlasherApp& app = t.app();

    QCOMPARE(t.root->windowTitle(), QStringLiteral("固件烧录工具v1.0"));
    QCOMPARE(t.root->size(), QSize(460, 600));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(t.root->minimumSize(), QSize(460, 600));
    QCOMPARE(t.root->maximumSize(), QSize(460, 600));

    QLabel* title = find_widget<QLabel>(t.root, QStringLiteral("ESP系列芯片固件烧录工具"));
    QVERIFY(title);
    // family() returns the family asked for, not the one the system substitutes, so this holds on
    // machines without Arial.
    QCOMPARE(title->font().family(), QStringLiteral("Arial"));
    QCOMPARE(title->font().pointSize(), 16);
    QVERIFY(title->font().bold());

    QStringList captions;
    // Hidden boxes are found as well, so the external firmware box is expected in both rows. The
    // order is that of creation, with the built-in panel between the external box and the output
    // box.
    for (auto* box : t.root->findChildren<QGroupBox*>())
        captions << box->title();
    QStringList expected{QStringLiteral("设置"), QStringLiteral("固件选择"),
                         QStringLiteral("外部固件选择")};
    if (image)
        expected << QStringLiteral("内置固件信息");
    expected << QStringLiteral("输出信息");
    QCOMPARE(captions, expected);
    QCOMPARE(app.mode_frame->title(), QStringLiteral("固件选择"));
    QCOMPARE(app.file_frame->title(), QStringLiteral("外部固件选择"));

    struct Expected {
        QComboBox* combo;
        QStringList values;
        QString shown;
    };
    // The lists are compared item by item, so the order of the choices counts as well as their
    // values. `shown` is the entry selected at the start.
    const Expected combos[] = {
        {chip_combo(app),
         {"esp8266", "esp32", "esp32c3", "esp32s3", "esp32c6", "esp32c5"},
         "esp32c5"},
        {baud_combo(app), {"115200", "230400", "460800", "576000", "921600", "1152000"}, "460800"},
    };
    for (const auto& [combo, values, shown] : combos) {
        QVERIFY(combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, values);
        QCOMPARE(combo->currentText(), shown);
        QVERIFY(!combo->isEditable());
        QVERIFY(combo->isEnabled());
    }

    QCOMPARE(app.flash_button->text(), QStringLiteral("开始烧录"));
    QCOMPARE(app.erase_button->text(), QStringLiteral("擦除Flash"));
    QVERIFY(app.flash_button->isEnabled());
    QVERIFY(app.erase_button->isEnabled());
    // Idle: a determinate bar at rest, not the busy animation.
    QVERIFY(app.progress->maximum() > app.progress->minimum());
    // A QProgressBar that was never given a value reports one below its minimum, so this also
    // requires the value to have been set.
    QCOMPARE(app.progress->value(), app.progress->minimum());
    QVERIFY(app.output_text->toPlainText().isEmpty());
    QVERIFY(!app.output_text->isReadOnly());
    QCOMPARE(app.output_text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(app.output_text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(app.status_var.get(), QStringLiteral("就绪"));
    // The label is looked up by the text it shows now, so this must come before the status
    // changes. The pointer is then used to see that setting status_var reaches the label.
    QLabel* status = find_widget<QLabel>(t.root, QStringLiteral("就绪"));
    QVERIFY(status);
    QCOMPARE(status->frameShadow(), QFrame::Sunken);
    // Tests the one flag, leaving the vertical alignment open.
    QVERIFY(status->alignment() & Qt::AlignLeft);
    app.status_var.set(QStringLiteral("烧录中..."));
    QCOMPARE(status->text(), QStringLiteral("烧录中..."));
    QCOMPARE(add_button(app)->text(), QStringLiteral("添加固件文件"));
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
