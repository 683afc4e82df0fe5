// The firmware source: the radio buttons and the two panels, kept in step with the chip.
#include "support/test_support.h"
#include "ui/ui_helpers.h"

#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ui_test;

namespace {

// Drives the real window through a Bench and checks that the source mode, the radio buttons and
// the two panels agree after each change. Every test builds its own Bench, shows the window, acts
// through chip picks, clicks, keys or accessibility actions, and then hands the expected mode to
// check_state, which compares the whole visible state in one place. Tests with a _data partner run
// once per row of that table. Where a test must know whether buttons were rebuilt, it holds them
// in QPointer, which turns null when the widget is destroyed.
const QString builtin_radio = QStringLiteral("烧录内置MicroPython固件");
const QString external_radio = QStringLiteral("使用外部固件");
const QStringList chips{"esp8266", "esp32", "esp32c3", "esp32s3", "esp32c6", "esp32c5"};

// The panel rule and the radio buttons for the source `mode`.
void check_state(const FlasherApp& app, const QString& mode, bool builtin_offered) {
    // A failed QCOMPARE returns from this helper only, so the calling test is marked failed but
    // runs on.
    QCOMPARE(app.firmware_mode.get(), mode);
    const auto buttons = radios(app);
    if (builtin_offered) {
        // The size check comes before any indexing: a wrong count returns here instead of reading
        // past the list's end.
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), builtin_radio);
        QCOMPARE(buttons[1]->text(), external_radio);
        QCOMPARE(buttons[0]->isChecked(), mode == u"default");
        QCOMPARE(buttons[1]->isChecked(), mode == u"external");
    } else {
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), external_radio);
        // With no built-in button beside it, the external one must move into the first column
        // rather than leave a gap.
        QCOMPARE(radio_column(app, buttons[0]), 0);
        QVERIFY(buttons[0]->isChecked());
    }
    // Exactly one panel shows: "default" hides file_frame, and "external" shows it. isVisibleTo
    // leaves the window's own visibility out of the answer.
    const bool builtin_shown = mode == u"default";
    QCOMPARE(app.file_frame->isVisibleTo(app.root), !builtin_shown);
    // The info panel may not exist, and then file_frame alone is checked.
    if (app.default_info_frame)
        QCOMPARE(app.default_info_frame->isVisibleTo(app.root), builtin_shown);
}

} // namespace

class TestFirmwareSource : public QObject {
    Q_OBJECT
private slots:
    void chip_pick_data();
    void chip_pick();
    void repick_restores_builtin_source();
    void radio_buttons_switch_panels();
    void clicking_the_selected_radio_changes_nothing_data();
    void clicking_the_selected_radio_changes_nothing();
    void only_the_operator_pick_runs_the_handler();
    void every_way_of_choosing_runs_the_handler_once_data();
    void every_way_of_choosing_runs_the_handler_once();
};

void TestFirmwareSource::chip_pick_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("builtin_offered");
    for (const bool image : {true, false}) {
        for (const QString& chip : chips) {
            // Two image states times six chips give twelve rows, and only "image, esp32c5" expects
            // the built-in source.
            const bool offered = image && chip == u"esp32c5";
            QTest::addRow("%s, %s", image ? "image" : "no image", qPrintable(chip))
                << image << chip << offered;
        }
    }
}

void TestFirmwareSource::chip_pick() {
    QFETCH(bool, image);
    QFETCH(QString, chip);
    QFETCH(bool, builtin_offered);
    Bench t(Run::Packaged, image);
    FlasherApp& app = t.app();
    QVERIFY(t.show());

    // Away from the start chip and back, so that every pick changes the buttons' owner.
    QVERIFY(pick_chip(app, chip == u"esp32" ? QStringLiteral("esp8266") : QStringLiteral("esp32")));
    // The detour lands on esp32 or esp8266, neither of which has a built-in source, so external
    // alone is expected even when the image is present.
    check_state(app, QStringLiteral("external"), false);
    QList<QPointer<QRadioButton>> before;
    for (auto* radio : radios(app))
        before << radio;

    QVERIFY(pick_chip(app, chip));
    QCOMPARE(app.chip_type.get(), chip);
    // With the image, esp32c5 expects "default" and two buttons, while esp32 expects "external"
    // and one; without the image every chip expects the latter.
    check_state(app, builtin_offered ? QStringLiteral("default") : QStringLiteral("external"),
                builtin_offered);
    // The radio buttons are new widgets after every pick.
    for (const auto& old : before)
        QVERIFY(old.isNull());
    // The rows are untouched by the source.
    QCOMPARE(app.firmware_files().size(), size_t(1));
    QVERIFY(t.boxes().isEmpty());
}

void TestFirmwareSource::repick_restores_builtin_source() {
    Bench t(Run::Packaged, true);
    FlasherApp& app = t.app();
    QVERIFY(t.show());

    // Leaves the default source first; otherwise the re-pick below could pass without restoring
    // anything.
    QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, external_radio), Qt::LeftButton);
    check_state(app, QStringLiteral("external"), true);

    const QPointer<QRadioButton> old_builtin =
        find_widget<QRadioButton>(app.mode_frame, builtin_radio);
    QVERIFY(pick_chip(app, QStringLiteral("esp32c5"))); // the entry already shown
    check_state(app, QStringLiteral("default"), true);
    // The chip did not change, so only the destroyed button shows that the pick ran through and
    // rebuilt the choice.
    QVERIFY(old_builtin.isNull());

    // Picking the same chip again keeps rebuilding the buttons and keeps the state.
    const QPointer<QRadioButton> builtin_again =
        find_widget<QRadioButton>(app.mode_frame, builtin_radio);
    QVERIFY(pick_chip(app, QStringLiteral("esp32c5")));
    check_state(app, QStringLiteral("default"), true);
    QVERIFY(builtin_again.isNull());
}

void TestFirmwareSource::radio_buttons_switch_panels() {
    Bench t(Run::Packaged, true);
    FlasherApp& app = t.app();
    QVERIFY(t.show());

    // The second round starts from the state the first one left, so switching has to work
    // repeatedly and not just once from the start.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, external_radio),
                          Qt::LeftButton);
        check_state(app, QStringLiteral("external"), true);
        QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, builtin_radio), Qt::LeftButton);
        check_state(app, QStringLiteral("default"), true);
    }
    // Keyboard: the arrow keys move the choice within the group.
    find_widget<QRadioButton>(app.mode_frame, builtin_radio)->setFocus();
    // Arrow keys move from the button that has the focus, so the focus must be on the built-in one
    // before the key is sent.
    QTest::keyClick(find_widget<QRadioButton>(app.mode_frame, builtin_radio), Qt::Key_Right);
    check_state(app, QStringLiteral("external"), true);
}

void TestFirmwareSource::clicking_the_selected_radio_changes_nothing_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("selected");
    QTest::newRow("built-in selected") << true << builtin_radio;
    QTest::newRow("external selected, image found") << true << external_radio;
    // Without the image there is no built-in button to select, so that combination has no row.
    QTest::newRow("external alone") << false << external_radio;
}

void TestFirmwareSource::clicking_the_selected_radio_changes_nothing() {
    QFETCH(bool, image);
    QFETCH(QString, selected);
    Bench t(Run::Packaged, image);
    FlasherApp& app = t.app();
    QVERIFY(t.show());
    QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, selected), Qt::LeftButton);
    // Read after the first click, which really switches the source only in the "external selected,
    // image found" row; the two clicks below must leave this mode alone.
    const QString mode = app.firmware_mode.get();
    const QPointer<QRadioButton> radio = find_widget<QRadioButton>(app.mode_frame, selected);

    QTest::mouseClick(radio, Qt::LeftButton);
    QTest::mouseClick(radio, Qt::LeftButton);
    // Must precede the dereference below: a rebuild during the clicks would have left the pointer
    // null.
    QVERIFY(!radio.isNull());
    QVERIFY(radio->isChecked());
    check_state(app, mode, image);
}

void TestFirmwareSource::only_the_operator_pick_runs_the_handler() {
    Bench t(Run::Packaged, true);
    FlasherApp& app = t.app();
    QVERIFY(t.show());
    QComboBox* combo = chip_combo(app);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, which is the
    // difference this test rests on.
    QSignalSpy activated(combo, &QComboBox::activated);

    // A change made from code is no pick: the buttons stay as they were.
    const QPointer<QRadioButton> builtin = find_widget<QRadioButton>(app.mode_frame, builtin_radio);
    combo->setCurrentIndex(combo->findText(QStringLiteral("esp32")));
    // Had the handler run, it would have replaced the buttons and this pointer would be null.
    QVERIFY(!builtin.isNull());
    QCOMPARE(app.firmware_mode.get(), QStringLiteral("default"));

    // The operator's keyboard pick on the closed list is one.
    combo->setCurrentIndex(combo->findText(QStringLiteral("esp32c5")));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    // The spy has been listening since before both setCurrentIndex calls, so a count of one also
    // proves that neither of them emitted the signal.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(app.chip_type.get(), QStringLiteral("esp32c6"));
    check_state(app, QStringLiteral("external"), false);
}

void TestFirmwareSource::every_way_of_choosing_runs_the_handler_once_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("selected"); // the button selected before
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("target"); // the button chosen
    QTest::addColumn<int>("runs");

    const QString buttons[]{builtin_radio, external_radio};
    for (const char* way : {"mouse", "Space", "press action", "toggle action"}) {
        for (const QString& selected : buttons) {
            for (const QString& target : buttons) {
                // The toggle action leaves a selected radio button as it is: nothing is chosen.
                const int runs =
                    selected == target && way == QByteArrayView("toggle action") ? 0 : 1;
                QTest::addRow("%s on %s, %s selected", way,
                              target == builtin_radio ? "built-in" : "external",
                              selected == builtin_radio ? "built-in" : "external")
                    << true << selected << QString::fromLatin1(way) << target << runs;
            }
        }
        // The lone external button is already selected, so the toggle action again chooses
        // nothing, while the other three ways still count once.
        const int runs = way == QByteArrayView("toggle action") ? 0 : 1;
        QTest::addRow("%s on external alone", way)
            << false << external_radio << QString::fromLatin1(way) << external_radio << runs;
    }
    QTest::newRow("Right arrow to external")
        << true << builtin_radio << "Right" << external_radio << 1;
    QTest::newRow("Left arrow to built-in")
        << true << external_radio << "Left" << builtin_radio << 1;
}

// The mouse, the keyboard and a screen reader's actions all run the source handler, once per
// choice; the panels follow the source.
void TestFirmwareSource::every_way_of_choosing_runs_the_handler_once() {
    QFETCH(bool, image);
    QFETCH(QString, selected);
    QFETCH(QString, way);
    QFETCH(QString, target);
    QFETCH(int, runs);

    Bench t(Run::Packaged, image);
    FlasherApp& app = t.app();
    QVERIFY(t.show());
    QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, selected), Qt::LeftButton);
    const auto mode_of = [](const QString& radio) {
        return radio == builtin_radio ? QStringLiteral("default") : QStringLiteral("external");
    };
    check_state(app, mode_of(selected), image);
    // Created after the preparatory click, so that click is not counted in runs.
    QSignalSpy chosen(app.mode_frame, &FirmwareSourceBox::chosen);

    QRadioButton* radio = find_widget<QRadioButton>(app.mode_frame, target);
    if (way == u"mouse") {
        QTest::mouseClick(radio, Qt::LeftButton);
    } else if (way == u"Space") {
        radio->setFocus();
        QTest::keyClick(radio, Qt::Key_Space);
    } else if (way == u"Right" || way == u"Left") {
        // The key goes to the selected button, not the target: Right on the built-in one must
        // carry the choice to external.
        QRadioButton* from = find_widget<QRadioButton>(app.mode_frame, selected);
        from->setFocus();
        QTest::keyClick(from, way == u"Right" ? Qt::Key_Right : Qt::Key_Left);
    } else {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(radio);
        // Either interface may be null, so both are checked before doAction is called.
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(way == u"press action"
                                                    ? QAccessibleActionInterface::pressAction()
                                                    : QAccessibleActionInterface::toggleAction());
        // The press action clicks the button after showing it pressed for a moment.
        QTRY_VERIFY(!radio->isDown());
    }

    // The press action's click arrives only after its delay, so counting before the wait above
    // would find no signal yet.
    QCOMPARE(chosen.size(), runs);
    check_state(app, runs == 0 ? mode_of(selected) : mode_of(target), image);
}

// The moc include is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestFirmwareSource)
#include "test_firmware_source.moc"
