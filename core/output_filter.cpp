#include "core/output_filter.h"

#include "core/result_wording.h"

#include <QRegularExpression>

#include <array>

namespace {

bool starts_with_banner(const QString& line) {
    // Any Unicode decimal digit counts, as it does in the address rule.
    static const QRegularExpression banner(QStringLiteral("esptool\\.py v\\d+\\.\\d+\\.\\d+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return banner
        .match(line, 0, QRegularExpression::NormalMatch,
               QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

} // namespace

QString connection_failure_text(const QString& chip) {
    return hint_lines(chip);
}

std::optional<QString> filter_output(const QString& line,
                                     const std::function<QString()>& current_chip) {
    static constexpr std::array keywords{u"Writing", u"Reading", u"Erasing", u"Chip", u"MAC",
                                         u"Hard",    u"Leaving", u"error",   u"Error"};
    if (starts_with_banner(line))
        return std::nullopt;
    if (line.contains(u"serial ports") && line.contains(u"Found"))
        return std::nullopt;
    if (line.contains(u"Could not connect to an Espressif device"))
        return connection_failure_text(current_chip());
    for (const char16_t* keyword : keywords) {
        if (line.contains(QStringView(keyword)))
            return line;
    }
    if (line.contains(u'%'))
        return line;
    return std::nullopt;
}
