// The window with a desktop font other than its design's (the toolkit's 9-point Latin face):
// every text whole, nothing overlapping, the log pane showing at its end, after a job's output,
// at least the lines it shows with the design's font, and the window never beyond the screen.
// Four screens are set up for the offscreen platform: a desktop screen that holds every window
// whole, a laptop screen and a netbook screen lower than some windows, and a 640x480 screen
// lower than the window's content.
#include "support/window_bench.h"
#include "ui/ui_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace ui_test;

namespace {

const QSize design_size(460, 600);
const QString design_face = QStringLiteral("DejaVu Sans");

// The state the window is looked at in.
enum class Content { builtin_image, three_rows };

// The whole lines that the design's window shows at the log pane's end, beside the built-in
// image panel and below three firmware rows: of the tool's output, and of the program's own
// lines, whose Chinese characters come from a taller face. The pane's end is its last line of
// text.
struct Lines {
    int tool;
    int message;
};
Lines design_lines(Content content) {
#ifdef Q_OS_WIN
    // The Windows style's controls are taller than Fusion's, and the program's Chinese
    // characters come from a taller fallback face.
    return content == Content::builtin_image ? Lines{5, 3} : Lines{2, 1};
#else
    return content == Content::builtin_image ? Lines{7, 6} : Lines{4, 4};
#endif
}

// A job's output: more lines than any pane shows, each one the tool's.
const QString tool_line = QStringLiteral("Writing at 0x00012000... (42 %)");
const QString job_script = QStringLiteral("repeat 40 %1\\n\nexit 0").arg(tool_line);
// A line of the program's own, whose Chinese characters may come from a taller face.
const QString message_line = QStringLiteral("错误: 无法连接到设备 ESP32C5");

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
QList<QWidget*> visible_controls(QWidget* content) {
    QList<QWidget*> controls;
    for (auto* widget : content->findChildren<QWidget*>()) {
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

// What the log pane shows at its end, as the operator sees it.
struct PaneEnd {
    int lines = 0;          // whole lines of text: lines standing whole inside the viewport
    bool last_line = false; // the text's last line is one of them
    qreal space_below = 0;  // below that last line, in lines of its height
};

// The empty line after the last line end is no line of text.
PaneEnd pane_end(QPlainTextEdit* pane) {
    QTextDocument* document = pane->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    QTextBlock last = document->lastBlock();
    if (last.length() == 1 && last.previous().isValid())
        last = last.previous();
    const QTextCursor top = pane->cursorForPosition(QPoint(0, 0));
    qreal y = pane->cursorRect(top).top();
    const qreal bottom = pane->viewport()->height();
    PaneEnd end;
    for (QTextBlock block = top.block(); block.isValid() && y < bottom; block = block.next()) {
        layout->ensureBlockLayout(block);
        const QTextLayout* lines = block.layout();
        const int first = block == top.block()
                              ? lines->lineForTextPosition(top.positionInBlock()).lineNumber()
                              : 0;
        for (int i = first; i < lines->lineCount(); ++i) {
            const qreal height = lines->lineAt(i).height();
            if (block.length() > 1 && y >= 0 && y + height <= bottom) {
                ++end.lines;
                if (block == last && i == lines->lineCount() - 1) {
                    end.last_line = true;
                    end.space_below = (bottom - y - height) / height;
                }
            }
            y += height;
        }
    }
    return end;
}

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

// `widget`'s rectangle in the coordinates of `content`.
QRect in_content(const QWidget* widget, const QWidget* content) {
    return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
}

} // namespace

Q_DECLARE_METATYPE(Content)

class TestFontFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { QApplication::setFont(default_font_); }
    void window_fits_the_font_data();
    void window_fits_the_font();

private:
    const QFont default_font_ = QApplication::font();
};

void TestFontFit::initTestCase() {
    // The faces come from Debian's fonts-dejavu-core, fonts-noto-cjk and fonts-wqy-microhei,
    // which the test command installs; a face that is missing would be replaced unseen.
    for (const QString& face :
         {design_face, QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")})
        QVERIFY2(QFontDatabase::hasFamily(face), qPrintable(face + QStringLiteral(" missing")));
}

void TestFontFit::window_fits_the_font_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<Content>("content");
    QTest::addColumn<QString>("screen");

    // The design's face, and what a Chinese desktop picks: a CJK face, whose lines are taller
    // and whose average character is wide.
    const QStringList faces{design_face, QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("WenQuanYi Micro Hei")};
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    const std::pair<Content, const char*> states[]{{Content::builtin_image, "built-in image"},
                                                   {Content::three_rows, "three rows"}};
    for (const QString& face : faces)
        for (const int points : {9, 11, 12, 14})
            for (const auto& [content, state] : states)
                QTest::addRow("%s %d pt, %s", qPrintable(face), points, state)
                    << face << points << content << QStringLiteral("desktop");
    for (const auto& [content, state] : states) {
        // A screen lower than the window: the log pane gives way.
        QTest::addRow("%s 14 pt, %s, 1366x768", qPrintable(cjk), state)
            << cjk << 14 << content << QStringLiteral("laptop");
        QTest::addRow("%s 9 pt, %s, 1024x600", qPrintable(design_face), state)
            << design_face << 9 << content << QStringLiteral("netbook");
        QTest::addRow("%s 14 pt, %s, 1024x600", qPrintable(cjk), state)
            << cjk << 14 << content << QStringLiteral("netbook");
        // Lower than the content's least size: the content scrolls inside the window.
        QTest::addRow("%s 9 pt, %s, 640x480", qPrintable(design_face), state)
            << design_face << 9 << content << QStringLiteral("vga");
        QTest::addRow("%s 14 pt, %s, 640x480", qPrintable(cjk), state)
            << cjk << 14 << content << QStringLiteral("vga");
    }
}

// Opens the window in `content` with the font on `screen` and runs a job whose output
// scrolls the log pane to its end. Every text is whole, no two controls overlap, each firmware
// row keeps its gaps, the window is fixed and on the screen, and the log pane shows at least
// the design's lines, the window growing no more than that needs.
void TestFontFit::window_fits_the_font() {
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(Content, content);
    QFETCH(QString, screen);

    QApplication::setFont(QFont(face, points));
    Bench bench(Run::Plain, content == Content::builtin_image, job_script);
    FlasherApp& app = bench.app();
    RootWindow* root = app.root;
    QScreen* on = screen_named(screen);
    root->setScreen(on);
    root->move(on->availableGeometry().topLeft());
    QVERIFY(bench.show());
    if (content == Content::three_rows) {
        // Rows added to the window already shown: it grows where they need it.
        add_button(app)->click();
        add_button(app)->click();
        QCOMPARE(app.firmware_files().size(), size_t(3));
    }
    settle();
    bench.start(content == Content::builtin_image ? JobKind::Flash : JobKind::Erase);
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.status(), content == Content::builtin_image ? QStringLiteral("烧录成功完成")
                                                               : QStringLiteral("擦除成功完成"));
    settle();

    const QSize window = root->size();
    const QSize room = on->availableGeometry().size();
    const PaneEnd tool_end = pane_end(app.output_text);
    app.output_text->clear();
    for (int n = 0; n < 40; ++n)
        app.append_output(message_line + u'\n');
    settle();
    const PaneEnd message_end = pane_end(app.output_text);
    const Lines shown{tool_end.lines, message_end.lines};
    qInfo("%s: window %dx%d, whole lines at the log's end: %d of the tool's, %d of the "
          "program's own",
          QTest::currentDataTag(), window.width(), window.height(), shown.tool, shown.message);
    // The end of the pane is its last line, standing at its bottom: below it no more than
    // the empty line that the last line end makes, and not even that whole.
    for (const PaneEnd& end : {tool_end, message_end})
        QVERIFY2(end.last_line && end.space_below < 1,
                 qPrintable(QStringLiteral("%1 lines of space").arg(end.space_below)));

    // Fixed while its content stays as it is, and on the screen with its frame.
    QCOMPARE(root->minimumSize(), window);
    QCOMPARE(root->maximumSize(), window);
    const QSize frame_size = root->frameGeometry().size();
    QVERIFY2(frame_size.width() <= room.width() && frame_size.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(frame_size.width()).arg(frame_size.height())));

    // The content: at its least size or more, the window's whole area when that is enough,
    // and otherwise scrolled through to its last pixel.
    auto* scroll_area = root->findChild<QScrollArea*>();
    QVERIFY(scroll_area);
    QWidget* frame = scroll_area->widget();
    QVERIFY(frame->width() >= frame->minimumSizeHint().width() &&
            frame->height() >= frame->minimumSizeHint().height());
    const QSize view = scroll_area->viewport()->size();
    QCOMPARE(view.width() + scroll_area->horizontalScrollBar()->maximum(),
             std::max(view.width(), frame->width()));
    QCOMPARE(view.height() + scroll_area->verticalScrollBar()->maximum(),
             std::max(view.height(), frame->height()));
    if (frame->height() <= view.height() && frame->width() <= view.width()) {
        QCOMPARE(frame->size(), window);
    } else {
        // The keyboard reaches every control: each one that Shift+Tab (up from the buttons)
        // and Tab (down to the log pane) give the focus to is scrolled into view.
        const auto walk = [&](Qt::KeyboardModifiers modifiers, QWidget* to) {
            for (int n = 0; n < 30 && QApplication::focusWidget() != to; ++n) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
                QWidget* focus = QApplication::focusWidget();
                const QRect seen(focus->mapTo(scroll_area->viewport(), QPoint(0, 0)),
                                 focus->size());
                QVERIFY2(scroll_area->viewport()->rect().contains(seen),
                         qPrintable(describe(focus)));
            }
            QCOMPARE(QApplication::focusWidget(), to);
        };
        app.erase_button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), app.erase_button);
        walk(Qt::ShiftModifier, chip_combo(app));
        walk(Qt::NoModifier, app.output_text);
    }

    const Lines design = design_lines(content);
    const bool design_font = face == design_face && points == 9;
    if (frame_size.height() < room.height()) {
        if (design_font)
            QCOMPARE(window, design_size);
        // The log pane keeps the design's lines, and the window grows no more than that needs.
        const QString lines = QStringLiteral("%1, %2").arg(shown.tool).arg(shown.message);
        QVERIFY2(shown.tool >= design.tool && shown.message >= design.message, qPrintable(lines));
        if (design_font || window.height() > design_size.height())
            QVERIFY2(shown.tool <= design.tool + 1, qPrintable(lines));
    } else {
        // Too low a screen: the window takes its whole height, and the log pane gives way
        // before anything else, keeping a line.
        QCOMPARE(frame_size.height(), room.height());
        QVERIFY2(shown.tool >= 1 && shown.message >= 1,
                 qPrintable(QStringLiteral("%1, %2").arg(shown.tool).arg(shown.message)));
    }
    QVERIFY(window.width() >= std::min(design_size.width(), room.width()));

    const QList<QWidget*> controls = visible_controls(frame);
    const QRect whole(QPoint(0, 0), frame->size());
    for (QWidget* control : controls) {
        QVERIFY2(whole.contains(in_content(control, frame)), qPrintable(describe(control)));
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
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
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
            QVERIFY2(
                !in_content(controls[i], frame).intersects(in_content(controls[j], frame)),
                qPrintable(describe(controls[i]) + QStringLiteral(" / ") + describe(controls[j])));
    // The group boxes, with their captions, stand apart too.
    const auto boxes = frame->findChildren<QGroupBox*>();
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (!boxes[i]->isVisible())
            continue;
        QVERIFY2(boxes[i]->width() >= boxes[i]->minimumSizeHint().width(),
                 qPrintable(describe(boxes[i])));
        for (qsizetype j = i + 1; j < boxes.size(); ++j)
            if (boxes[j]->isVisible())
                QVERIFY2(
                    !in_content(boxes[i], frame).intersects(in_content(boxes[j], frame)),
                    qPrintable(describe(boxes[i]) + QStringLiteral(" / ") + describe(boxes[j])));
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
            const int gap =
                in_content(in_row[c + 1], frame).left() - in_content(in_row[c], frame).right() - 1;
            QVERIFY2(gap >= spacings[c],
                     qPrintable(QStringLiteral("%1 -> %2: %3 px")
                                    .arg(describe(in_row[c]), describe(in_row[c + 1]))
                                    .arg(gap)));
        }
    }
}

// The screens, before the application starts: the platform reads them from a file whose path,
// named in QT_QPA_PLATFORM, must not hold a colon (Windows drive letters do).
int main(int argc, char** argv) {
    const QString started_in = QDir::currentPath();
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 2;
    QFile screens(QStringLiteral("screens.json"));
    if (!screens.open(QIODevice::WriteOnly))
        return 2;
    screens.write(R"({"screens": [
        {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96},
        {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96},
        {"name": "netbook", "x": 3286, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96},
        {"name": "vga", "x": 4310, "y": 0, "width": 640, "height": 480, "logicalDpi": 96}
    ]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screens.json");
    QApplication application(argc, argv);
    // Back where it started: under Wine the temporary folder lies on drive C:, where the test
    // files' Unix paths would not be found.
    if (!QDir::setCurrent(started_in))
        return 2;
    TestFontFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_font_fit.moc"
