// The toolkit's message boxes as the program opens them, and the status line: every text is
// shown as it is, never read as HTML.
#include "app/dialogs.h"
#include "support/test_support.h"
#include "ui/root_window.h"
#include "ui/ui_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

using namespace ui_test;

namespace {

// A complete tag, a lone less-than sign, an entity, and a tag inside a Chinese message. Read as
// HTML, the first would lose its tags and the third would shrink to a single ampersand.
const QStringList marked_up_texts{QStringLiteral("<b>1</b>"), QStringLiteral("a < b"),
                                  QStringLiteral("&amp;"),
                                  QStringLiteral("烧录地址格式不正确: <i>0x1000</i>")};

// A box as the operator saw it.
struct SeenBox {
    // Stays false when no box was met, which tells a record that was filled in from one that still
    // holds the defaults.
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // `format` is what the box reports; this and `label_text` come from the label inside it that
    // draws the text. Without such a label the value stays AutoText, so a comparison with
    // PlainText fails.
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
    // The handler captures locals by reference. That holds because the timer is a local too and
    // dies with them.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick that finds no visible message box does nothing, and the next one, 10 ms later,
        // looks again.
        if (!box || !box->isVisible())
            return;
        // Stopped before the press, so that just one box is answered and no later tick overwrites
        // the record.
        poll.stop();
        // This is the object name that Qt itself gives the text label of a QMessageBox.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        // The values follow the member order of SeenBox, so a member added or moved there has to
        // be matched here.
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
        // `press` has to name a button that the box has, since button() returns null for the
        // others.
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(press)->click();
    });
    poll.start();
    // The timer has to be running by now: `open` is expected to return only once its box is
    // closed, and it is the handler, called from the box's own event loop, that closes it.
    open();
    return seen;
}

// A box as the operator met it: its default button, the button that had the focus when it
// opened, and its text.
struct MetBox {
    QString text;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QMessageBox::StandardButton focused_button = QMessageBox::NoButton;

    // Lets QCOMPARE compare whole lists of boxes, so their order and number count as well.
    bool operator==(const MetBox&) const = default;
};

// The buttons print as their QMessageBox::StandardButton numbers: a question with No as default
// and focus ends in "(default 65536, focus 65536)", and Yes prints as 16384.
char* toString(const MetBox& box) {
    return QTest::toString(QStringLiteral("%1 (default %2, focus %3)")
                               .arg(box.text)
                               .arg(int(box.default_button))
                               .arg(int(box.focused_button)));
}

// Answers every modal box that opens from now on as the operator's keyboard does: `key` (on
// the box's focus) for the first one, Enter for each later one; records each as it opened.
class KeyboardAnswers : public QObject {
public:
    // Polling starts here, so the object has to exist before the action that opens the first box,
    // and it goes on until the object is destroyed.
    explicit KeyboardAnswers(Qt::Key first_key) : key_(first_key) {
        poll_.setInterval(10);
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box can still be open at the next tick, and comparing it with `last_` keeps it
            // from being recorded and answered twice.
            if (!box || !box->isVisible() || box == last_)
                return;
            last_ = box;
            // Null when nothing has the focus or the focus is on something other than a button;
            // the record then says NoButton.
            auto* focus = qobject_cast<QAbstractButton*>(box->focusWidget());
            // Recorded before the key is sent, because the key may close the box and take its
            // state with it.
            met.append({box->text(),
                        box->defaultButton() ? box->standardButton(box->defaultButton())
                                             : QMessageBox::NoButton,
                        focus ? box->standardButton(focus) : QMessageBox::NoButton});
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key_);
            // From here on Return closes what follows. With Space as the first key, Space answers
            // the flash question and Return dismisses the success box.
            key_ = Qt::Key_Return;
        });
        poll_.start();
    }

    QList<MetBox> met;

private:
    QTimer poll_;
    Qt::Key key_;
    // A QPointer turns null when its box is destroyed, so a later box that happens to get the same
    // address still counts as new.
    QPointer<QMessageBox> last_;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot named without that ending, which then runs once for each row and reads it with QFETCH.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void boxes_show_plain_text_data();
    void boxes_show_plain_text();
    void refusal_box_shows_the_address_as_typed_data();
    void refusal_box_shows_the_address_as_typed();
    void status_line_shows_plain_text_data();
    void status_line_shows_plain_text();
    void keyboard_on_a_start_question_data();
    void keyboard_on_a_start_question();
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
    // `name` goes into the row's label, while `kind` selects the dialog call in the test. A
    // `press` of NoButton stands for Escape, which has to give the answer false whichever button
    // is the default.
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
        {"no by default: yes", "no_yes", Box::Yes, true, Box::Question, Box::Yes | Box::No,
         Box::No},
        {"no by default: no", "no_yes", Box::No, false, Box::Question, Box::Yes | Box::No, Box::No},
        {"no by default: Escape", "no_yes", Box::NoButton, false, Box::Question, Box::Yes | Box::No,
         Box::No},
        {"OK", "ok_cancel", Box::Ok, true, Box::Question, Box::Ok | Box::Cancel, Box::Ok},
        {"cancel", "ok_cancel", Box::Cancel, false, Box::Question, Box::Ok | Box::Cancel, Box::Ok},
        {"OK/cancel, Escape", "ok_cancel", Box::NoButton, false, Box::Question,
         Box::Ok | Box::Cancel, Box::Ok},
    };
    // The 12 kinds times the 4 texts give 48 rows, each labelled with both, such as "warning: a <
    // b".
    for (const Kind& k : kinds) {
        for (const QString& text : marked_up_texts) {
            QTest::addRow("%s: %s", k.name, qPrintable(text))
                << QString::fromLatin1(k.kind) << text << k.press << k.answer << k.icon << k.buttons
                << k.default_button;
        }
    }
}

// Each kind of box shows its text unchanged, with its icon, buttons, default button and answer
// ("no_yes": a yes/no question whose default is no).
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
    // The title carries a tag too, so it is checked for coming through unchanged just as the text
    // is.
    const QString title = QStringLiteral("标题 <b>");
    // The information, warning and error calls leave this alone, which is why their rows expect
    // the answer false.
    bool answered = false;
    const SeenBox seen = answer_box(
        [&] {
            // "ok_cancel" is taken by the final else, and so would be a misspelt kind; a new kind
            // needs a branch of its own.
            if (kind == u"information")
                dialogs.information(title, text);
            else if (kind == u"warning")
                dialogs.warning(title, text);
            else if (kind == u"error")
                dialogs.error(title, text);
            else if (kind == u"yes_no")
                answered = dialogs.ask_yes_no(title, text, Dialogs::Default::yes);
            else if (kind == u"no_yes")
                answered = dialogs.ask_yes_no(title, text, Dialogs::Default::no);
            else
                answered = dialogs.ask_ok_cancel(title, text);
        },
        press);

    // Checked first: without a box the comparisons below would run against the defaults of
    // SeenBox.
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
    // Creates an empty file so that the row names one that exists. The temporary QFile closes it
    // at the end of the statement.
    QVERIFY(QFile(image).open(QIODevice::WriteOnly));
    auto* root = new RootWindow;
    // No scripted dialogs are passed in here, unlike in Bench, so the refusal opens as a message
    // box that answer_box() can find.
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
    // The refusal must also have kept the job from starting.
    QVERIFY(!app->flashing);
    // The application object goes before the window it was built on, in the same order as in
    // Bench's destructor.
    app.reset();
    delete root;
}

void TestDialogs::status_line_shows_plain_text_data() {
    QTest::addColumn<QString>("text");
    for (const QString& text : marked_up_texts)
        QTest::newRow(qPrintable(text)) << text;
    // Angle brackets around a word and a bare ampersand, as an error message may contain them.
    QTest::newRow("system text") << QStringLiteral("错误: cannot open <stdin> & more");
}

void TestDialogs::status_line_shows_plain_text() {
    QFETCH(QString, text);
    Bench t(Run::Packaged, false);
    QVERIFY(t.show());
    t.app().status_var.set(text);
    // The label is looked up by the very text that was set, so finding it already shows that the
    // value reached the status line unchanged. The format check below then covers how it is drawn.
    QLabel* status = find_widget<QLabel>(t.app().root, text);
    QVERIFY(status);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(t.app().status_var.get(), text);
}

void TestDialogs::keyboard_on_a_start_question_data() {
    QTest::addColumn<bool>("erase");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QList<MetBox>>("met");
    QTest::addColumn<QString>("status");

    using Box = QMessageBox;
    // The two buttons are the default and the focused one, in that order; both are No, so a key
    // pressed on the focus cannot confirm the erase.
    const MetBox erase_question{QStringLiteral("确定要擦除Flash吗？此操作将删除所有数据！"),
                                Box::No, Box::No};
    const MetBox flash_question{QStringLiteral("开始烧录内置固件吗？"), Box::Yes, Box::Yes};
    // The second box of a flash job, met after the question has been answered yes.
    const MetBox flashed{QStringLiteral("固件烧录完成"), Box::Ok, Box::Ok};
    // The whole flash must not go on a reflex: Enter or Space answers no, nothing starts.
    const std::pair<const char*, Qt::Key> keys[]{
        {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
    for (const auto& [name, key] : keys)
        QTest::addRow("erase, %s", name)
            << true << key << QList<MetBox>{erase_question} << QStringLiteral("就绪");
    // Flashing keeps yes as its default.
    for (const auto& [name, key] : keys)
        QTest::addRow("flash, %s", name) << false << key << QList<MetBox>{flash_question, flashed}
                                         << QStringLiteral("烧录成功完成");
}

// The operator presses a start button and answers its question from the keyboard at once, on
// the button that has the focus when the box opens.
void TestDialogs::keyboard_on_a_start_question() {
    QFETCH(bool, erase);
    QFETCH(Qt::Key, key);
    QFETCH(QList<MetBox>, met);
    QFETCH(QString, status);

    ResourceDir resources;
    resources.add_builtin_image();
    auto* root = new RootWindow;
    auto app = std::make_unique<FlasherApp>(root, RunLocation{resources.path()});
    QVERIFY(show_window(*app));
    // Made before the click, which may not return until the question has been answered.
    KeyboardAnswers answers(key);
    (erase ? app->erase_button : app->flash_button)->click();
    // Waiting for `flashing` alone would not do, as it is also false when no job has started; the
    // count makes sure that the closing box of a flash job was met. A surplus box still ends the
    // wait and then fails the comparison of the lists.
    QVERIFY(QTest::qWaitFor([&] { return !app->flashing && answers.met.size() >= met.size(); }));

    QCOMPARE(answers.met, met);
    QCOMPARE(app->status_var.get(), status);
    // The tool ran for the flash job only.
    QCOMPARE(resources.recorded().isEmpty(), erase);
    // Both buttons have to be usable again, after a refused erase as well as after a finished
    // flash.
    QVERIFY(app->erase_button->isEnabled() && app->flash_button->isEnabled());
    app.reset();
    delete root;
}

// QTEST_MAIN supplies main() with a QApplication. The moc output is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
