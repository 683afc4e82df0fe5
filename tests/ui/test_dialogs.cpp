// The toolkit's message boxes as the program opens them, and the status line: every text is
// shown as it is, never read as HTML.
#include "app/dialogs.h"
#include "support/test_support.h"
#include "ui/root_window.h"
#include "ui/ui_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>

using namespace ui_test;

namespace {

const QStringList marked_up_texts{QStringLiteral("<b>1</b>"), QStringLiteral("a < b"),
                                  QStringLiteral("&amp;"),
                                  QStringLiteral("烧录地址格式不正确: <i>0x1000</i>")};

// A box as the operator saw it.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat label_format = Qt::AutoText;
    QString label_text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Waits for the modal box opened by `open`, records it and presses `press` in it (NoButton:
// Escape).
SeenBox answer_box(const std::function<void()>& open, QMessageBox::StandardButton press) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->textFormat(),
                label ? label->textFormat() : Qt::AutoText,
                label ? label->text() : QString(),
                box->icon(),
                box->standardButtons(),
                box->defaultButton() ? box->standardButton(box->defaultButton())
                                     : QMessageBox::NoButton};
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(press)->click();
    });
    poll.start();
    open();
    return seen;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void boxes_show_plain_text_data();
    void boxes_show_plain_text();
    void refusal_box_shows_the_address_as_typed_data();
    void refusal_box_shows_the_address_as_typed();
    void status_line_shows_plain_text_data();
    void status_line_shows_plain_text();
};

void TestDialogs::boxes_show_plain_text_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QMessageBox::StandardButton>("press");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("default_button");

    using Box = QMessageBox;
    const QMessageBox::StandardButtons ok(Box::Ok);
    struct Kind {
        const char* name;
        const char* kind;
        Box::StandardButton press;
        bool answer;
        Box::Icon icon;
        Box::StandardButtons buttons;
        Box::StandardButton default_button;
    };
    const Kind kinds[]{
        {"information", "information", Box::Ok, false, Box::Information, ok, Box::Ok},
        {"warning", "warning", Box::Ok, false, Box::Warning, ok, Box::Ok},
        {"error", "error", Box::Ok, false, Box::Critical, ok, Box::Ok},
        {"yes", "yes_no", Box::Yes, true, Box::Question, Box::Yes | Box::No, Box::Yes},
        {"no", "yes_no", Box::No, false, Box::Question, Box::Yes | Box::No, Box::Yes},
        {"yes/no, Escape", "yes_no", Box::NoButton, false, Box::Question, Box::Yes | Box::No,
         Box::Yes},
        {"OK", "ok_cancel", Box::Ok, true, Box::Question, Box::Ok | Box::Cancel, Box::Ok},
        {"cancel", "ok_cancel", Box::Cancel, false, Box::Question, Box::Ok | Box::Cancel, Box::Ok},
        {"OK/cancel, Escape", "ok_cancel", Box::NoButton, false, Box::Question,
         Box::Ok | Box::Cancel, Box::Ok},
    };
    for (const Kind& k : kinds) {
        for (const QString& text : marked_up_texts) {
            QTest::addRow("%s: %s", k.name, qPrintable(text))
                << QString::fromLatin1(k.kind) << text << k.press << k.answer << k.icon << k.buttons
                << k.default_button;
        }
    }
}

// Each kind of box shows its text unchanged, with its icon, buttons, default button and answer.
void TestDialogs::boxes_show_plain_text() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(bool, answer);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, default_button);

    RootWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QtDialogs dialogs(&window);
    const QString title = QStringLiteral("标题 <b>");
    bool answered = false;
    const SeenBox seen = answer_box(
        [&] {
            if (kind == u"information")
                dialogs.information(title, text);
            else if (kind == u"warning")
                dialogs.warning(title, text);
            else if (kind == u"error")
                dialogs.error(title, text);
            else if (kind == u"yes_no")
                answered = dialogs.ask_yes_no(title, text);
            else
                answered = dialogs.ask_ok_cancel(title, text);
        },
        press);

    QVERIFY(seen.seen);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.label_format, Qt::PlainText);
    QCOMPARE(seen.label_text, text);
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.default_button, default_button);
    QCOMPARE(answered, answer);
}

void TestDialogs::refusal_box_shows_the_address_as_typed_data() {
    QTest::addColumn<QString>("address");
    for (const QString& text : marked_up_texts)
        QTest::newRow(qPrintable(text)) << text;
}

// The program's own boxes: an address that looks like markup comes back in the refusal as
// typed.
void TestDialogs::refusal_box_shows_the_address_as_typed() {
    QFETCH(QString, address);
    ResourceDir resources;
    const QString image = resources.file(QStringLiteral("image.bin"));
    QVERIFY(QFile(image).open(QIODevice::WriteOnly));
    auto* root = new RootWindow;
    auto app = std::make_unique<FlasherApp>(root, RunLocation{resources.path()});
    QVERIFY(show_window(*app));
    const FirmwareRow& row = app->firmware_files().front();
    row.use_var.set(true);
    row.file_path.set(image);
    row.flash_addr.set(address);

    const SeenBox seen = answer_box([&] { app->start_flashing(); }, QMessageBox::Ok);
    QVERIFY(seen.seen);
    QCOMPARE(seen.title, QStringLiteral("错误"));
    QCOMPARE(seen.label_text, QStringLiteral("烧录地址格式不正确: ") + address);
    QCOMPARE(seen.label_format, Qt::PlainText);
    QVERIFY(!app->flashing);
    app.reset();
    delete root;
}

void TestDialogs::status_line_shows_plain_text_data() {
    QTest::addColumn<QString>("text");
    for (const QString& text : marked_up_texts)
        QTest::newRow(qPrintable(text)) << text;
    QTest::newRow("system text") << QStringLiteral("错误: cannot open <stdin> & more");
}

void TestDialogs::status_line_shows_plain_text() {
    QFETCH(QString, text);
    Bench t(Run::Packaged, false);
    QVERIFY(t.show());
    t.app().status_var.set(text);
    QLabel* status = find_widget<QLabel>(t.app().root, text);
    QVERIFY(status);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(t.app().status_var.get(), text);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
