// The flashing tool's two argument vectors, item by item.
#include "core/tool_arguments.h"

#include <QTest>

// Checks the argument vectors built for writing images to flash and for erasing it. Each table row
// gives a tool path, chip, baud rate and, for flashing, a list of images, together with the exact
// list expected back. The whole QStringList is compared, so a missing, extra, split or reordered
// item fails the row. Declaring FlashImage as a metatype also lets QList<FlashImage> serve as a
// column type.
Q_DECLARE_METATYPE(FlashImage)

class TestToolArguments : public QObject {
    Q_OBJECT

private slots:
    void flash_form_data();
    void flash_form();
    void erase_form_data();
    void erase_form();
};

namespace {

// The part of the flash vector that is the same in every row. The reset options stand before the
// write_flash command, and the address and path pairs follow it.
const QStringList reset_and_write{"--before", "default_reset", "--after", "hard_reset",
                                  "write_flash"};

} // namespace

void TestToolArguments::flash_form_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QList<FlashImage>>("images");
    QTest::addColumn<QStringList>("expected");

    // The tool's path is itself the first item of the vector, so a caller that starts the process
    // must separate it from the arguments.
    QTest::newRow("built-in image")
        << "/opt/flasher/esptool.exe"
        << "esp32c5"
        << "460800" << QList<FlashImage>{{"0x2000", "/opt/flasher/ESP32-C5_mpy.bin"}}
        << QStringList{"/opt/flasher/esptool.exe", "--chip", "esp32c5", "-b", "460800"} +
               reset_and_write + QStringList{"0x2000", "/opt/flasher/ESP32-C5_mpy.bin"};

    // Three images give 16 items: 5 for tool, chip and baud, 5 shared ones, then 3 pairs in list
    // order. The addresses are passed on as text, with no conversion to numbers.
    QTest::newRow("three images keep their order, address before path")
        << "esptool.exe"
        << "esp8266"
        << "115200"
        << QList<FlashImage>{{"0x0", "boot.bin"}, {"0x8000", "part.bin"}, {"0x10000", "app.bin"}}
        << QStringList{"esptool.exe", "--chip", "esp8266", "-b", "115200"} + reset_and_write +
               QStringList{"0x0", "boot.bin", "0x8000", "part.bin", "0x10000", "app.bin"};

    // Nothing is split, trimmed or quoted: each text stays one item.
    QTest::newRow("spaces and non-ASCII stay single items")
        << "/home/操作员/my tools/esptool.exe"
        << "esp32s3"
        << "921600"
        << QList<FlashImage>{{"0x2000 \t", "/home/操作员/固件 目录/app v1.bin"},
                             {"0x1_000", "\"quoted\" name.bin"}}
        << QStringList{"/home/操作员/my tools/esptool.exe", "--chip", "esp32s3", "-b", "921600"} +
               reset_and_write +
               QStringList{"0x2000 \t", "/home/操作员/固件 目录/app v1.bin", "0x1_000",
                           "\"quoted\" name.bin"};
}

void TestToolArguments::flash_form() {
    QFETCH(QString, tool);
    QFETCH(QString, chip);
    QFETCH(QString, baud);
    QFETCH(QList<FlashImage>, images);
    QFETCH(QStringList, expected);
    // QCOMPARE on string lists reports the first index that differs, which points straight at the
    // wrong item.
    QCOMPARE(flash_arguments(tool, chip, baud, images), expected);
}

// The expected lists are written out in full, since the erase form shares just its first seven
// items with the flash form.
void TestToolArguments::erase_form_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QStringList>("expected");

    // No "--after hard_reset": the erase form never resets into the firmware afterwards.
    QTest::newRow("plain") << "esptool.exe"
                           << "esp32"
                           << "460800" << QStringList{"esptool.exe",   "--chip",
                                                      "esp32",         "-b",
                                                      "460800",        "--before",
                                                      "default_reset", "erase_flash"};
    // The path keeps its forward slashes and gains no quotes around the space; it stays one item.
    QTest::newRow("path with spaces") << "C:/Program Files/固件/esptool.exe"
                                      << "esp32c6"
                                      << "115200"
                                      << QStringList{"C:/Program Files/固件/esptool.exe",
                                                     "--chip",
                                                     "esp32c6",
                                                     "-b",
                                                     "115200",
                                                     "--before",
                                                     "default_reset",
                                                     "erase_flash"};
}

void TestToolArguments::erase_form() {
    QFETCH(QString, tool);
    QFETCH(QString, chip);
    QFETCH(QString, baud);
    QFETCH(QStringList, expected);
    // Takes no images, so the vector has eight items for every input and ends with the command.
    QCOMPARE(erase_arguments(tool, chip, baud), expected);
}

QTEST_GUILESS_MAIN(TestToolArguments)
#include "test_tool_arguments.moc"
