// The window's layout as laid out on the screen, and the names screen readers get.
#include "support/test_support.h"
#include "ui/ui_helpers.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

using namespace ui_test;

namespace {

// `widget`'s rectangle in window coordinates.
QRect in_window(QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

struct Place {
    const char* name;
    QWidget* widget;
};

// The main frame's rows from top to bottom, the hidden ones left out.
QList<Place> visible_rows(const FlasherApp& app) {
    QWidget* root = app.root;
    const QList<Place> all{
        {"title", find_widget<QLabel>(root, QStringLiteral("ESP系列芯片固件烧录工具"))},
        {"settings", find_widget<QGroupBox>(root, QStringLiteral("设置"))},
        {"mode_frame", app.mode_frame},
        {"file_frame", app.file_frame},
        {"default_info_frame", app.default_info_frame},
        {"buttons", app.flash_button->parentWidget()},
        {"output", find_widget<QGroupBox>(root, QStringLiteral("输出信息"))},
        {"progress", app.progress},
        {"status", find_widget<QLabel>(root, app.status_var.get())},
    };
    QList<Place> shown;
    for (const Place& place : all)
        if (place.widget && place.widget->isVisible())
            shown << place;
    return shown;
}

// Every row and every firmware row lies inside the window's 10-pixel margin, in order.
void check_fits(const FlasherApp& app) {
    const QRect inside = QRect(QPoint(0, 0), app.root->size()).marginsRemoved({10, 10, 10, 10});
    for (const Place& place : visible_rows(app))
        QVERIFY2(inside.contains(in_window(place.widget)), place.name);
    const QRect files = in_window(app.file_frame);
    for (const auto& row : app.firmware_files()) {
        if (!app.file_frame->isVisible())
            break;
        const RowWidgets w = row_widgets(row);
        const QList<QWidget*> controls{w.use_check, w.file_entry, w.browse_btn, w.addr_entry,
                                       w.remove_btn};
        int right = files.left();
        for (QWidget* control : controls) {
            const QRect r = in_window(control);
            QVERIFY2(files.contains(r), qPrintable(control->accessibleName()));
            QVERIFY2(r.left() >= right, qPrintable(control->accessibleName())); // left to right
            // Not squeezed: full height, and a button's text fits in it.
            QVERIFY2(control->height() >= control->sizeHint().height(),
                     qPrintable(control->accessibleName()));
            if (auto* button = qobject_cast<QPushButton*>(control))
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <=
                             button->width(),
                         qPrintable(button->accessibleName()));
            right = r.right();
        }
    }
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void rows_in_order_data();
    void rows_in_order();
    void firmware_rows_take_height_from_the_log_pane();
    void tab_order_follows_the_screen();
    void accessible_names_data();
    void accessible_names();
};

void TestLayout::rows_in_order_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("gaps"); // the spacings between neighbouring rows
    QTest::newRow("image found") << true << QStringList{"title",      "settings",
                                                        "mode_frame", "default_info_frame",
                                                        "buttons",    "output",
                                                        "progress",   "status"}
                                 << QList<int>{20, 10, 10, 20, 20, 10, 10};
    QTest::newRow("image not found")
        << false << QStringList{"title",   "settings", "mode_frame", "file_frame",
                                "buttons", "output",   "progress",   "status"}
        << QList<int>{20, 10, 10, 20, 20, 10, 10};
}

void TestLayout::rows_in_order() {
    QFETCH(bool, image);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, gaps);
    Bench t(Run::Packaged, image);
    QVERIFY(t.show());

    const QList<Place> shown = visible_rows(t.app());
    QStringList names;
    for (const Place& place : shown)
        names << QString::fromLatin1(place.name);
    QCOMPARE(names, rows);

    // Top to bottom with the given spacings; a hidden group box leaves no gap of its own.
    QCOMPARE(in_window(shown.first().widget).top(), 10);
    for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
        const int gap =
            in_window(shown[i + 1].widget).top() - in_window(shown[i].widget).bottom() - 1;
        QVERIFY2(gap == gaps[i],
                 qPrintable(QStringLiteral("%1 -> %2: %3").arg(names[i], names[i + 1]).arg(gap)));
    }
    // The log pane takes what is left: the status label ends on the bottom margin.
    QCOMPARE(in_window(shown.last().widget).bottom() + 1, 600 - 10);
    // Rows that stick to the sides take the full width; the title is centred.
    for (const Place& place : shown) {
        const QRect r = in_window(place.widget);
        if (QByteArray(place.name) == "title" || QByteArray(place.name) == "buttons")
            QVERIFY2(qAbs(r.center().x() - 230) <= 1, place.name);
        else
            QVERIFY2(r.left() == 10 && r.right() + 1 == 450, place.name);
    }
    check_fits(t.app());
    QCOMPARE(t.root->size(), QSize(460, 600));
}

void TestLayout::firmware_rows_take_height_from_the_log_pane() {
    Bench t(Run::Packaged, false);
    FlasherApp& app = t.app();
    QVERIFY(t.show());
    const auto log_height = [&app] { return app.output_text->height(); };

    QList<int> heights{log_height()};
    for (int added = 0; added < 2; ++added) {
        add_button(app)->click();
        QTRY_VERIFY(log_height() < heights.last());
        heights << log_height();
        QCOMPARE(t.root->size(), QSize(460, 600));
        check_fits(app);
    }
    // Even with three rows the log pane keeps a line of text in view.
    const int line = app.output_text->fontMetrics().lineSpacing();
    QVERIFY2(log_height() >= line + 2 * app.output_text->frameWidth(),
             qPrintable(QStringLiteral("log %1 px, line %2 px").arg(log_height()).arg(line)));

    for (int left = 2; left >= 1; --left) {
        row_widgets(app.firmware_files()[0]).remove_btn->click();
        flush_deletes();
        QTRY_COMPARE(log_height(), heights[left - 1]);
        QCOMPARE(t.root->size(), QSize(460, 600));
        check_fits(app);
    }
    // The empty list gives its height back too.
    row_widgets(app.firmware_files()[0]).remove_btn->click();
    flush_deletes();
    QTRY_VERIFY(log_height() > heights[0]);
}

void TestLayout::tab_order_follows_the_screen() {
    Bench t(Run::Packaged, false);
    FlasherApp& app = t.app();
    QVERIFY(t.show());
    // New radio buttons and new rows, made after the rest of the window.
    QVERIFY(pick_chip(app, QStringLiteral("esp32")));
    QTRY_VERIFY(radios(app).value(0)->isVisible());
    add_button(app)->click();
    add_button(app)->click();
    row_widgets(app.firmware_files()[0]).remove_btn->click();
    flush_deletes();
    add_button(app)->click();

    QList<QWidget*> expected{chip_combo(app), baud_combo(app), radios(app).value(0),
                             add_button(app)};
    for (const auto& row : app.firmware_files()) {
        const RowWidgets w = row_widgets(row);
        expected << w.use_check << w.file_entry << w.browse_btn << w.addr_entry << w.remove_btn;
    }
    // Then the log pane, and round again: nothing else, not the window's own frame, takes the
    // focus.
    expected << app.flash_button << app.erase_button << app.output_text;

    QList<QWidget*> walked{chip_combo(app)};
    for (QWidget* w = chip_combo(app)->nextInFocusChain();
         w != chip_combo(app) && walked.size() <= expected.size(); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            !w->focusProxy())
            walked << w;
    }
    QCOMPARE(walked, expected);
}

void TestLayout::accessible_names_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QStringList>("names"); // every control's class and name, in creation order

    // Two rows, the first of three removed: the rows are named by their place on the screen.
    const QStringList rows{"QCheckBox: 固件 1 使用",   "QLineEdit: 固件 1 路径",
                           "QPushButton: 固件 1 浏览", "QLineEdit: 固件 1 地址",
                           "QPushButton: 移除固件 1",  "QCheckBox: 固件 2 使用",
                           "QLineEdit: 固件 2 路径",   "QPushButton: 固件 2 浏览",
                           "QLineEdit: 固件 2 地址",   "QPushButton: 移除固件 2"};
    const QStringList settings{"QComboBox: 芯片类型", "QComboBox: 波特率"};
    const QStringList bottom{"QPushButton: 开始烧录", "QPushButton: 擦除Flash", "LogPane: 输出信息",
                             "QProgressBar: 进度"};
    QTest::newRow("image found") << true
                                 << settings +
                                        QStringList{"QRadioButton: 烧录内置MicroPython固件",
                                                    "QRadioButton: 使用外部固件",
                                                    "QPushButton: 添加固件文件"} +
                                        rows + bottom;
    QTest::newRow("image not found")
        << false
        << settings + QStringList{"QRadioButton: 使用外部固件", "QPushButton: 添加固件文件"} +
               rows + bottom;
}

void TestLayout::accessible_names() {
    QFETCH(bool, image);
    QFETCH(QStringList, names);
    Bench t(Run::Packaged, image);
    FlasherApp& app = t.app();
    QVERIFY(t.show());
    add_button(app)->click();
    add_button(app)->click();
    row_widgets(app.firmware_files()[0]).remove_btn->click();
    flush_deletes();

    // Every control that the operator reaches says what it is.
    QStringList named;
    for (auto* widget : t.root->findChildren<QWidget*>()) {
        if (!(qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
              qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
              qobject_cast<QProgressBar*>(widget)))
            continue;
        if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
                 widget->metaObject()->className());
        // The name the program gives, or else the one the control's own text gives it. (On
        // Unix Qt reads out a drop-down by its value and names it through its label.)
        const QString name = widget->accessibleName().isEmpty()
                                 ? accessible->text(QAccessible::Name)
                                 : widget->accessibleName();
        named << QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(": ") +
                     name;
    }
    QCOMPARE(named, names);

    // The rows are named by their place on the screen, also after a removal.
    QCOMPARE(row_widgets(app.firmware_files()[1]).file_entry->accessibleName(),
             QStringLiteral("固件 2 路径"));
    QCOMPARE(row_widgets(app.firmware_files()[0]).addr_entry->accessibleName(),
             QStringLiteral("固件 1 地址"));

    // The status label is read out by its text, which changes with every job.
    QLabel* status = find_widget<QLabel>(t.root, QStringLiteral("就绪"));
    QVERIFY(status);
    QVERIFY(status->accessibleName().isEmpty());
    app.status_var.set(QStringLiteral("烧录中..."));
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
             QStringLiteral("烧录中..."));
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
