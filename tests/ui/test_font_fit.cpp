// The window with a larger desktop font: every text whole, nothing overlapping, the log pane
// keeping its lines, and the window never beyond the screen. Two screens are set up for the
// offscreen platform: a common laptop screen and a small netbook screen.
#include "support/test_support.h"
#include "ui/ui_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace ui_test;

namespace {

const QSize design_size(460, 600);

// The state the window is looked at in.
enum class Content { builtin_image, three_rows };

// `widget`'s rectangle in window coordinates.
QRect in_window(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QString describe(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return QStringLiteral("label \"%1\"").arg(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return QStringLiteral("%1 \"%2\" %3")
            .arg(QString::fromLatin1(widget->metaObject()->className()), button->text(),
                 button->accessibleName());
    if (const auto* box = qobject_cast<const QGroupBox*>(widget))
        return QStringLiteral("group box \"%1\"").arg(box->title());
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                       widget->accessibleName());
}

// The controls the operator sees: texts, buttons, entries, drop-downs, the log pane, the
// progress bar.
QList<QWidget*> visible_controls(QWidget* root) {
    QList<QWidget*> controls;
    for (auto* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget()))
            continue; // a drop-down's own
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QProgressBar*>(widget))
            controls << widget;
    }
    return controls;
}

// The size below which the toolkit squeezes `widget`: its own least size where one is set,
// else what its style needs for its text, frame and indicator.
QSize least_size(const QWidget* widget) {
    QSize least = widget->minimumSize();
    const QSize hint = widget->minimumSizeHint();
    if (least.width() <= 0)
        least.setWidth(hint.width());
    if (least.height() <= 0)
        least.setHeight(hint.height());
    return least;
}

// The whole lines that the log pane shows from its top, as the operator sees them, when it
// holds lines like `line`.
int shown_lines(QPlainTextEdit* pane, const QString& line) {
    pane->clear();
    for (int n = 0; n < 80; ++n)
        pane->appendPlainText(line);
    pane->moveCursor(QTextCursor::Start);
    QCoreApplication::processEvents();
    // The line under the first pixel below the pane is the first one not shown whole.
    const int top = pane->cursorForPosition(QPoint(10, 0)).blockNumber();
    const int cut = pane->cursorForPosition(QPoint(10, pane->viewport()->height())).blockNumber();
    pane->clear();
    return cut - top;
}

// The two kinds of line in the log pane: the tool's output and the program's own messages.
const QStringList log_lines{QStringLiteral("Writing at 0x00012000... (42 %)"),
                            QStringLiteral("错误: 无法连接到设备 ESP32C5")};

// What one look at the window found.
struct Look {
    QSize window;
    QSize frame;      // with the window manager's frame
    QList<int> lines; // of each kind in log_lines
};

QScreen* screen_named(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// Lets the posted layout requests run until the window has settled.
void settle() {
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

} // namespace

class TestFontFit : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QApplication::setFont(default_font_); }
    void window_fits_the_font_data();
    void window_fits_the_font();

private:
    // Opens the window in `content` with `font` on `screen`, checks that every text is whole,
    // that no two controls overlap, that each firmware row keeps its gaps and that the window
    // is fixed and on the screen, and gives its size and the log pane's lines.
    Look look(Content content, const QFont& font, const QString& screen);

    const QFont default_font_ = QApplication::font();
};

void TestFontFit::window_fits_the_font_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<Content>("content");
    QTest::addColumn<QString>("screen");

    const QString family = QApplication::font().family();
    for (const int points : {9, 11, 12, 14}) {
        QTest::addRow("%d pt, built-in image", points)
            << family << points << Content::builtin_image << QStringLiteral("laptop");
        QTest::addRow("%d pt, three rows", points)
            << family << points << Content::three_rows << QStringLiteral("laptop");
    }
    // What a Chinese desktop picks: a CJK face, whose average character is wide.
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (QFontDatabase::hasFamily(cjk)) {
        QTest::addRow("CJK 9 pt, three rows")
            << cjk << 9 << Content::three_rows << QStringLiteral("laptop");
        QTest::addRow("CJK 12 pt, built-in image")
            << cjk << 12 << Content::builtin_image << QStringLiteral("laptop");
    }
    // A screen lower than the window: the log pane gives way.
    QTest::addRow("9 pt, built-in image, netbook")
        << family << 9 << Content::builtin_image << QStringLiteral("netbook");
    QTest::addRow("9 pt, three rows, netbook")
        << family << 9 << Content::three_rows << QStringLiteral("netbook");
}

void TestFontFit::window_fits_the_font() {
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(Content, content);
    QFETCH(QString, screen);

    const Look reference = look(content, QFont(family, 9), QStringLiteral("laptop"));
    if (QTest::currentTestFailed())
        return;
    const Look seen = look(content, QFont(family, points), screen);
    if (QTest::currentTestFailed())
        return;
    const QSize room = screen_named(screen)->availableGeometry().size();
    qInfo("%s: window %dx%d, log lines %d and %d (%d and %d at 9 pt)", QTest::currentDataTag(),
          seen.window.width(), seen.window.height(), seen.lines[0], seen.lines[1],
          reference.lines[0], reference.lines[1]);

    const QSize frame = seen.frame - seen.window;
    if (points == 9 && family == default_font_.family() &&
        room.height() >= design_size.height() + frame.height()) {
        QCOMPARE(seen.window, design_size);
    }
    QVERIFY(seen.window.width() >= design_size.width());
    for (qsizetype kind = 0; kind < log_lines.size(); ++kind) {
        const QString lines =
            QStringLiteral("%1: %2 lines").arg(log_lines[kind]).arg(seen.lines[kind]);
        if (seen.frame.height() < room.height()) {
            // The log pane keeps its lines, and the window grows no more than that needs.
            int wanted = reference.lines[kind];
            if (content == Content::builtin_image && points > 9) {
                QVERIFY2(seen.lines[kind] >= 5, qPrintable(lines));
                wanted = std::max(wanted, 5);
            }
            QVERIFY2(seen.lines[kind] >= reference.lines[kind], qPrintable(lines));
            if (seen.window.height() > design_size.height())
                QVERIFY2(seen.lines[kind] <= wanted + 1, qPrintable(lines));
        } else {
            // Too low a screen: the window takes its whole height, and the log pane gives way
            // before anything else, keeping a line.
            QCOMPARE(seen.frame.height(), room.height());
            QVERIFY2(seen.lines[kind] >= 1, qPrintable(lines));
        }
    }
}

Look TestFontFit::look(Content content, const QFont& font, const QString& screen) {
    QApplication::setFont(font);
    ResourceDir resources;
    if (content == Content::builtin_image)
        resources.add_builtin_image(2 * 1048576);
    Bench t(RunLocation{resources.path()});
    FlasherApp& app = t.app();
    t.root->setScreen(screen_named(screen));
    t.root->move(screen_named(screen)->availableGeometry().topLeft());
    if (!show_window(app)) {
        QTest::qFail("window not shown", __FILE__, __LINE__);
        return {};
    }
    if (content == Content::three_rows) {
        // Rows added to the window already shown: it grows where they need it.
        add_button(app)->click();
        add_button(app)->click();
    }
    settle();

    Look seen{t.root->size(), t.root->frameGeometry().size(), {}};
    for (const QString& line : log_lines)
        seen.lines << shown_lines(app.output_text, line);
    [&] {
        // Fixed while its content stays as it is, and on the screen.
        QCOMPARE(t.root->minimumSize(), seen.window);
        QCOMPARE(t.root->maximumSize(), seen.window);
        const QSize room = t.root->screen()->availableGeometry().size();
        QVERIFY2(
            seen.frame.width() <= room.width() && seen.frame.height() <= room.height(),
            qPrintable(QStringLiteral("%1x%2").arg(seen.frame.width()).arg(seen.frame.height())));

        const QList<QWidget*> controls = visible_controls(t.root);
        const QRect window(QPoint(0, 0), seen.window);
        for (QWidget* control : controls) {
            const QRect r = in_window(control);
            QVERIFY2(window.contains(r), qPrintable(describe(control)));
            // Not squeezed below what its text and frame need.
            const QSize least = least_size(control);
            QVERIFY2(control->width() >= least.width() && control->height() >= least.height(),
                     qPrintable(QStringLiteral("%1: %2x%3 < %4x%5")
                                    .arg(describe(control))
                                    .arg(control->width())
                                    .arg(control->height())
                                    .arg(least.width())
                                    .arg(least.height())));
            if (auto* button = qobject_cast<QPushButton*>(control))
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <=
                             button->width(),
                         qPrintable(describe(button)));
            // A label's text fits it by its font's measure.
            if (auto* label = qobject_cast<QLabel*>(control)) {
                const QFontMetrics metrics = label->fontMetrics();
                const QRect text = label->contentsRect();
                QVERIFY2(metrics.horizontalAdvance(label->text()) <= text.width() &&
                             metrics.height() <= text.height(),
                         qPrintable(describe(label)));
            }
        }
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!in_window(controls[i]).intersects(in_window(controls[j])),
                         qPrintable(describe(controls[i]) + QStringLiteral(" / ") +
                                    describe(controls[j])));
        // The group boxes, with their captions, stand apart too.
        const auto boxes = t.root->findChildren<QGroupBox*>();
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            if (!boxes[i]->isVisible())
                continue;
            QVERIFY2(boxes[i]->width() >= boxes[i]->minimumSizeHint().width(),
                     qPrintable(describe(boxes[i])));
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                if (boxes[j]->isVisible())
                    QVERIFY2(!in_window(boxes[i]).intersects(in_window(boxes[j])),
                             qPrintable(describe(boxes[i]) + QStringLiteral(" / ") +
                                        describe(boxes[j])));
        }
        // Each firmware row keeps its spacings between its controls.
        if (!app.file_frame->isVisible())
            return;
        const QList<int> spacings{5 + 5, 5 + 3, 3 + 5, 5 + 3};
        for (const auto& row : app.firmware_files()) {
            const RowWidgets w = row_widgets(row);
            const QList<QWidget*> in_row{w.use_check, w.file_entry, w.browse_btn, w.addr_entry,
                                         w.remove_btn};
            for (qsizetype c = 0; c + 1 < in_row.size(); ++c) {
                const int gap = in_window(in_row[c + 1]).left() - in_window(in_row[c]).right() - 1;
                QVERIFY2(gap >= spacings[c],
                         qPrintable(QStringLiteral("%1 -> %2: %3 px")
                                        .arg(describe(in_row[c]), describe(in_row[c + 1]))
                                        .arg(gap)));
            }
        }
    }();
    return seen;
}

// The two screens, before the application starts: the platform reads them from a file whose
// path, named in QT_QPA_PLATFORM, must not hold a colon (Windows drive letters do).
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 2;
    QFile screens(QStringLiteral("screens.json"));
    if (!screens.open(QIODevice::WriteOnly))
        return 2;
    screens.write(R"({"screens": [
        {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96},
        {"name": "netbook", "x": 1366, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96}
    ]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screens.json");
    QApplication application(argc, argv);
    TestFontFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_font_fit.moc"
