// The external firmware list: adding, removing, browsing, and which rows are in use.
#include "support/test_support.h"
#include "ui/ui_helpers.h"

#include <QGridLayout>
#include <QHash>
#include <QTest>

using namespace ui_test;

namespace {

const QString remove_text = QStringLiteral("×");

// The paths in list order; the tests use them as the identity of the rows.
QStringList paths(const FlasherApp& app) {
    QStringList list;
    for (const auto& row : app.firmware_files())
        list << row.file_path.get();
    return list;
}

// Each row sits at the grid row of its position, and its controls carry its number.
void check_rows_in_place(const FlasherApp& app) {
    // The cast is unchecked, so the container's layout has to be a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(app.firmware_files_frame->layout());
    for (size_t i = 0; i < app.firmware_files().size(); ++i) {
        const FirmwareRow& row = app.firmware_files()[i];
        // A failing QCOMPARE in a helper returns from the helper alone: the test is marked as
        // failed, but its caller carries on.
        QCOMPARE(grid_row(grid, row.frame), int(i));
        int r = 0, column = -1, row_span = 0, column_span = 0;
        // The call fills in all four values, of which just the column is used. It starts at -1,
        // which no placed item has, so a stale value cannot pass for column 0.
        grid->getItemPosition(grid->indexOf(row.frame), &r, &column, &row_span, &column_span);
        QCOMPARE(column, 0);
        const RowWidgets w = row_widgets(row);
        // The names count from 1: the row at index 0 has to be called "固件 1 路径". After a removal
        // the rows below must therefore have been renumbered.
        const QString n = QString::number(i + 1);
        QCOMPARE(w.file_entry->accessibleName(), QStringLiteral("固件 %1 路径").arg(n));
        QCOMPARE(w.addr_entry->accessibleName(), QStringLiteral("固件 %1 地址").arg(n));
        QVERIFY(w.use_check->accessibleName().contains(n));
        QVERIFY(w.browse_btn->accessibleName().contains(n));
        QVERIFY(w.remove_btn->accessibleName().contains(n));
    }
    // No row frame is left over in the container.
    int frames = 0;
    // An item without a widget, such as a spacer, counts as 0, so the sum is the number of frames.
    for (int k = 0; k < grid->count(); ++k)
        frames += grid->itemAt(k)->widget() ? 1 : 0;
    QCOMPARE(frames, int(app.firmware_files().size()));
}

} // namespace

// init() and cleanup() run around every data row, not just around every test function, so no row
// of a table sees the list that an earlier one left behind.
class TestFirmwareList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void add_and_remove_data();
    void add_and_remove();
    void fourth_add_warns();
    void browse_fills_its_own_row_data();
    void browse_fills_its_own_row();
    void rows_survive_hide_and_show();
    void in_use_data();
    void in_use();

private:
    std::unique_ptr<Bench> t_;
};

void TestFirmwareList::init() {
    t_ = std::make_unique<Bench>(Run::Packaged, false);
    QVERIFY(t_->show());
}

void TestFirmwareList::cleanup() {
    // Destroys the window here, before the next init() makes another.
    t_.reset();
}

void TestFirmwareList::add_and_remove_data() {
    QTest::addColumn<QStringList>("steps"); // "a": add; "rN": the remove button of row N
    QTest::addColumn<QStringList>("left");  // the rows left, by the path given when made

    QTest::newRow("start") << QStringList{} << QStringList{"f0"};
    QTest::newRow("three rows") << QStringList{"a", "a"} << QStringList{"f0", "f1", "f2"};
    QTest::newRow("remove first of three")
        << QStringList{"a", "a", "r0"} << QStringList{"f1", "f2"};
    QTest::newRow("remove middle of three")
        << QStringList{"a", "a", "r1"} << QStringList{"f0", "f2"};
    QTest::newRow("remove last of three") << QStringList{"a", "a", "r2"} << QStringList{"f0", "f1"};
    // f0, f1, f2 become f0, f2 after the first r1. The second r1 then hits f2, which has moved up
    // to index 1, and f0 is left.
    QTest::newRow("remove middle, then the moved row")
        << QStringList{"a", "a", "r1", "r1"} << QStringList{"f0"};
    QTest::newRow("remove first twice") << QStringList{"a", "a", "r0", "r0"} << QStringList{"f2"};
    QTest::newRow("remove all") << QStringList{"r0"} << QStringList{};
    // The numbering goes on after removals: f0 and f1 are gone by the time the last row is made,
    // and that one is called f2, not f0.
    QTest::newRow("remove all, then add") << QStringList{"a", "r1", "r0", "a"} << QStringList{"f2"};
    QTest::newRow("remove first, then fill up")
        << QStringList{"a", "a", "r0", "a"} << QStringList{"f1", "f2", "f3"};
    // f0, f1, f2 lose f1, gain f3 at the end to give f0, f2, f3, and then lose f0.
    QTest::newRow("remove middle, then add")
        << QStringList{"a", "a", "r1", "a", "r0"} << QStringList{"f2", "f3"};
}

void TestFirmwareList::add_and_remove() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, left);
    FlasherApp& app = t_->app();

    // What each row held when made, by the path it is given.
    struct Made {
        bool ticked;
        QString address;
    };
    QHash<QString, Made> made;
    // Counts up without ever going back, so a path is not used twice and can serve as the key of
    // `made`.
    int next = 0;
    const auto name_new_row = [&] {
        // A new row is expected at the end of the list, whatever was removed before.
        const FirmwareRow& row = app.firmware_files().back();
        const QString path = QStringLiteral("f%1").arg(next++);
        // The defaults are noted before anything is typed, to be compared with the row's values
        // after all the steps.
        made.insert(path, {row.use_var.get(), row.flash_addr.get()});
        QTest::keyClicks(row_widgets(row).file_entry, path);
    };
    // The list starts with one row, which becomes f0.
    name_new_row();

    for (const QString& step : steps) {
        if (step == u"a") {
            add_button(app)->click();
            name_new_row();
        } else {
            // "r1" without its first letter gives index 1. The index counts from 0 and refers to
            // the list as it stands at this step.
            const size_t index = step.mid(1).toUInt();
            row_widgets(app.firmware_files()[index]).remove_btn->click();
            // Out of the list at once; the widgets go with the next turn of the event loop.
            flush_deletes();
        }
        check_rows_in_place(app);
    }
    QCOMPARE(paths(app), left);
    // The steps keep to three rows at most, so no warning may have appeared.
    QVERIFY(t_->dialogs().shown.isEmpty());

    // The defaults belong to the position at creation and stay with the row.
    for (const auto& row : app.firmware_files()) {
        const Made m = made.value(row.file_path.get());
        QCOMPARE(row.use_var.get(), m.ticked);
        QCOMPARE(row.flash_addr.get(), m.address);
        QCOMPARE(row_widgets(row).use_check->isChecked(), m.ticked);
        QCOMPARE(row_widgets(row).addr_entry->text(), m.address);
    }
    // Goes through the removed rows too: one that was made ticked had the address 0x2000, and the
    // others had none.
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        const bool first = it.value().ticked;
        QCOMPARE(it.value().address, first ? QStringLiteral("0x2000") : QString());
    }

    // Every remove button removes its own row: take the rows away middle first.
    while (!app.firmware_files().empty()) {
        // Three rows go by index 1, 1 and 0, as 3/2, 2/2 and 1/2 round down.
        const size_t index = app.firmware_files().size() / 2;
        // Worked out before the click, while the row to be removed is still in the list.
        QStringList expected = paths(app);
        expected.removeAt(qsizetype(index));
        row_widgets(app.firmware_files()[index]).remove_btn->click();
        flush_deletes();
        QCOMPARE(paths(app), expected);
        check_rows_in_place(app);
    }
    // The next row is made at position 0 and gets its defaults.
    add_button(app)->click();
    QCOMPARE(app.firmware_files().size(), size_t(1));
    QVERIFY(app.firmware_files()[0].use_var.get());
    QCOMPARE(app.firmware_files()[0].flash_addr.get(), QStringLiteral("0x2000"));
    QCOMPARE(app.firmware_files()[0].file_path.get(), QString());
    check_rows_in_place(app);
}

void TestFirmwareList::fourth_add_warns() {
    FlasherApp& app = t_->app();
    add_button(app)->click();
    add_button(app)->click();
    // Distinct paths make it visible below if the refused add replaced or reordered a row.
    for (size_t i = 0; i < 3; ++i)
        app.firmware_files()[i].file_path.set(QStringLiteral("p%1").arg(i));
    QVERIFY(t_->dialogs().shown.isEmpty());

    // Three rows are the limit: this click has to open one warning and leave the list as it was.
    add_button(app)->click();
    QCOMPARE(t_->dialogs().shown.size(), 1);
    QCOMPARE(t_->dialogs().shown[0],
             (ScriptedDialogs::Shown{"warning", "警告", "最多只能添加3个固件文件"}));
    QCOMPARE(paths(app), QStringList({"p0", "p1", "p2"}));
    check_rows_in_place(app);
}

void TestFirmwareList::browse_fills_its_own_row_data() {
    QTest::addColumn<QString>("answer"); // empty: the operator cancels
    QTest::newRow("a file chosen") << QStringLiteral("/images/app.bin");
    QTest::newRow("cancelled") << QString();
}

void TestFirmwareList::browse_fills_its_own_row() {
    QFETCH(QString, answer);
    FlasherApp& app = t_->app();
    add_button(app)->click();
    add_button(app)->click();
    // Filled in while the row is still third, so that the later checks can tell whether its
    // contents moved up with it.
    QTest::keyClicks(row_widgets(app.firmware_files()[2]).file_entry, "typed.bin");
    QTest::keyClicks(row_widgets(app.firmware_files()[2]).addr_entry, "0x10000");
    // The third row moves up to position 1 and keeps its own browse button.
    row_widgets(app.firmware_files()[1]).remove_btn->click();
    flush_deletes();
    QCOMPARE(paths(app), QStringList({"", "typed.bin"}));

    // Queued before the click, since the scripted file dialog takes its answer from this list. An
    // empty answer plays a cancelled dialog.
    t_->dialogs().files.push_back(answer);
    row_widgets(app.firmware_files()[1]).browse_btn->click();

    QCOMPARE(t_->dialogs().shown.size(), 1);
    QCOMPARE(t_->dialogs().shown[0],
             (ScriptedDialogs::Shown{"open_file", "选择固件文件",
                                     "Bin files (*.bin);;All files (*.*)"}));
    // Cancelling must keep the path that was typed before, not clear it.
    const QString expected = answer.isEmpty() ? QStringLiteral("typed.bin") : answer;
    QCOMPARE(paths(app), QStringList({"", expected}));
    QCOMPARE(row_widgets(app.firmware_files()[1]).file_entry->text(), expected);
    // The row was made third and so unticked; neither moving up nor choosing a file may tick it.
    QCOMPARE(app.firmware_files()[1].use_var.get(), false);
    QCOMPARE(app.firmware_files()[1].flash_addr.get(), QStringLiteral("0x10000"));
    // The row above keeps its own address.
    QCOMPARE(app.firmware_files()[0].flash_addr.get(), QStringLiteral("0x2000"));
}

void TestFirmwareList::rows_survive_hide_and_show() {
    // A bench of its own, with a built-in image, next to the one from init(): the list is hidden
    // at the start here.
    Bench t(Run::Packaged, true);
    FlasherApp& app = t.app();
    QVERIFY(show_window(app));
    // isVisibleTo() asks whether the frame would show if the window did, so the answer does not
    // depend on the state of the window itself.
    QVERIFY(!app.file_frame->isVisibleTo(t.root));

    QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, QStringLiteral("使用外部固件")),
                      Qt::LeftButton);
    add_button(app)->click();
    add_button(app)->click();
    auto first = row_widgets(app.firmware_files()[0]);
    QTest::mouseClick(first.use_check, Qt::LeftButton); // untick
    QTest::keyClicks(first.file_entry, "a.bin");
    auto third = row_widgets(app.firmware_files()[2]);
    QTest::mouseClick(third.use_check, Qt::LeftButton); // tick
    // The third row starts without an address, so the typed keys make up the whole text.
    QTest::keyClicks(third.addr_entry, "0x8000");
    QTest::keyClicks(third.file_entry, "c.bin");

    const auto snapshot = [&app] {
        QStringList state;
        // The tick prints as 1 or 0. The path and address go in through a single arg() call, so a
        // percent sign in the path cannot be taken for a placeholder.
        for (const auto& row : app.firmware_files())
            state << QStringLiteral("%1|%2|%3")
                         .arg(row.use_var.get())
                         .arg(row.file_path.get(), row.flash_addr.get());
        return state;
    };
    const QStringList before = snapshot();
    // Makes sure that the edits arrived; otherwise the comparison at the end could hold between
    // two untouched lists.
    QCOMPARE(before, QStringList({"0|a.bin|0x2000", "0||", "1|c.bin|0x8000"}));

    QVERIFY(pick_chip(app, QStringLiteral("esp32c5"))); // back to the built-in image
    QVERIFY(!app.file_frame->isVisibleTo(t.root));
    // With this chip the list has to be back before the mode button is clicked.
    QVERIFY(pick_chip(app, QStringLiteral("esp32")));
    QVERIFY(app.file_frame->isVisibleTo(t.root));
    QTest::mouseClick(find_widget<QRadioButton>(app.mode_frame, QStringLiteral("使用外部固件")),
                      Qt::LeftButton);
    // Hiding the list must neither rebuild the rows nor reset them to their defaults.
    QCOMPARE(snapshot(), before);
    check_rows_in_place(app);
    for (const auto& row : app.firmware_files())
        QVERIFY(row.frame->isVisibleTo(t.root));
}

void TestFirmwareList::in_use_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("in_use");
    QTest::newRow("ticked, path") << true << "a.bin" << true;
    QTest::newRow("ticked, empty path") << true << "" << false;
    // Blanks count as a path: the text is not trimmed before it is tested for being empty.
    QTest::newRow("ticked, blanks only") << true << "   " << true;
    QTest::newRow("unticked, path") << false << "a.bin" << false;
    QTest::newRow("unticked, empty") << false << "" << false;
}

void TestFirmwareList::in_use() {
    QFETCH(bool, ticked);
    QFETCH(QString, path);
    QFETCH(bool, in_use);
    FlasherApp& app = t_->app();
    const RowWidgets w = row_widgets(app.firmware_files()[0]);
    w.use_check->setChecked(ticked); // through the control: the value follows it
    // For an empty path no key is sent, and the entry stays as it was made.
    QTest::keyClicks(w.file_entry, path);
    // The address plays no part.
    w.addr_entry->setText(QStringLiteral("not an address"));
    QCOMPARE(app.firmware_files()[0].use_var.get(), ticked);
    QCOMPARE(app.firmware_files()[0].file_path.get(), path);
    // Asked of the values that the list hands out, so this also checks that the tick and the path
    // get into them.
    QCOMPARE(app.firmware_files_frame->values()[0].in_use(), in_use);
}

QTEST_MAIN(TestFirmwareList)
#include "test_firmware_list.moc"
