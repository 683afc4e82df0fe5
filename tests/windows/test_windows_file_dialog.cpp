// The file dialog on Windows is the system's own (app/system_file_dialog.h): it comes up titled
// as the program asks, with the two file types, the first one chosen, gives back the file the
// operator names (as Qt writes paths) or nothing when cancelled, and it neither reads nor leaves
// a key of Qt's in the registry (HKCU\Software\QtProject), where Qt's own dialog keeps its last
// folder, history and view for every Qt program. Run under Wine, whose prefix makes windows
// without a display.
#include "app/dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <thread>

namespace {

const QString title = QStringLiteral("选择固件文件");
const QStringList filters{QStringLiteral("Bin files (*.bin)"), QStringLiteral("All files (*.*)")};

// Control ids of the system's dialog: its file name box and its file type list.
constexpr int file_name_box = 0x480;
constexpr int file_type_list = 0x470;

bool qt_key_in_registry() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

QString text_of(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, int(std::size(text)));
    return QString::fromWCharArray(text);
}

// The window of this process titled `title`, or null.
HWND dialog_titled(const QString& wanted) {
    struct Search {
        QString title;
        HWND found = nullptr;
    } search{wanted};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid != GetCurrentProcessId() || text_of(window) != search->title)
                return TRUE;
            search->found = window;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

// The operator at the system's dialog, on a thread of its own while the dialog holds the UI
// thread in its loop: waits for the dialog, notes its file types (the chosen one marked "*"),
// then names `file` in the file name box and presses Open, or closes the dialog when `file` is
// empty.
class Operator {
public:
    explicit Operator(const QString& file) {
        thread_ = std::thread([this, file] {
            HWND dialog = nullptr;
            for (int i = 0; i < 600 && !dialog; ++i) {
                Sleep(50);
                dialog = dialog_titled(title);
            }
            if (!dialog)
                return;
            saw_dialog = true;
            Sleep(200); // let it fill its controls
            HWND types = GetDlgItem(dialog, file_type_list);
            const int chosen = int(SendMessageW(types, CB_GETCURSEL, 0, 0));
            for (int i = 0; i < int(SendMessageW(types, CB_GETCOUNT, 0, 0)); ++i) {
                wchar_t item[256] = {};
                SendMessageW(types, CB_GETLBTEXT, WPARAM(i), LPARAM(item));
                file_types << QString::fromWCharArray(item) +
                                  (i == chosen ? QStringLiteral("*") : QString());
            }
            if (file.isEmpty()) {
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                return;
            }
            SendMessageW(GetDlgItem(dialog, file_name_box), WM_SETTEXT, 0,
                         LPARAM(QDir::toNativeSeparators(file).utf16()));
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         LPARAM(GetDlgItem(dialog, IDOK)));
        });
    }
    ~Operator() { wait(); }
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // Until the operator has done.
    void wait() {
        if (thread_.joinable())
            thread_.join();
    }

    // Set by the operator's thread; read after wait().
    bool saw_dialog = false;
    QStringList file_types;

private:
    std::thread thread_;
};

} // namespace

class TestWindowsFileDialog : public QObject {
    Q_OBJECT
private slots:
    void system_dialog_keeps_nothing_data();
    void system_dialog_keeps_nothing();
};

void TestWindowsFileDialog::system_dialog_keeps_nothing_data() {
    QTest::addColumn<bool>("choose"); // a file, or cancel
    QTest::newRow("cancelled") << false;
    QTest::newRow("a file chosen") << true;
}

void TestWindowsFileDialog::system_dialog_keeps_nothing() {
    QFETCH(bool, choose);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("固件 一.bin"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!qt_key_in_registry());

    QtDialogs dialogs(nullptr);
    Operator hands(choose ? image : QString());
    const QString returned = dialogs.open_file(title, filters);
    hands.wait();
    QVERIFY(hands.saw_dialog);
    QCOMPARE(hands.file_types, (QStringList{"Bin files (*.bin)*", "All files (*.*)"}));
    QCOMPARE(returned, choose ? QDir::fromNativeSeparators(image) : QString());
    QVERIFY(!qt_key_in_registry());
}

QTEST_MAIN(TestWindowsFileDialog)
#include "test_windows_file_dialog.moc"
