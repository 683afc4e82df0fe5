// libFuzzer target: the filter gives nothing, the line itself, or exactly the connection
// text for the chip selected, and asks for the chip only when it gives that text.
//
// Input: one byte choosing the chip, then the line as UTF-8.
#include "core/output_filter.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::array<QString, 6> chips{"esp8266", "esp32",   "esp32c3",
                                              "esp32s3", "esp32c6", "esp32c5"};
    if (size < 1)
        return 0;
    const QString& chip = chips[data[0] % chips.size()];
    const QString line =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    int chip_reads = 0;
    const auto result = filter_output(line, [&] {
        ++chip_reads;
        return chip;
    });

    const QString connection =
        QStringLiteral("错误: 无法连接到设备 ") + chip.toUpper() +
        QStringLiteral("\n请确认芯片类型选择是否正确，请检查设备连接是否正常\n");
    if (!result) {
        if (chip_reads != 0)
            std::abort();
    } else if (*result == connection) {
        if (chip_reads != 1 || !line.contains(u"Could not connect to an Espressif device"))
            std::abort();
    } else if (*result == line) {
        if (chip_reads != 0 || line.isEmpty())
            std::abort();
    } else {
        std::abort();
    }

    // A line without any marker is always dropped.
    static const std::array<const char16_t*, 11> markers{
        u"Writing",
        u"Reading",
        u"Erasing",
        u"Chip",
        u"MAC",
        u"Hard",
        u"Leaving",
        u"error",
        u"Error",
        u"%",
        u"Could not connect to an Espressif device"};
    bool marked = false;
    for (const char16_t* marker : markers)
        marked = marked || line.contains(QStringView(marker));
    if (!marked && result)
        std::abort();
    return 0;
}
