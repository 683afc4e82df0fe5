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

// esptool v5 shows a command line it rejects (an unknown option or choice, a file it cannot
// open, overlapping images) in a box that rich-click draws: its top edge holds the title
// "Error", its sides the reason, wrapped at 80 columns, its bottom edge nothing. The sides and
// the bottom edge pass, so that the reason reaches the pane with its title: "│ ... │" and
// "╰─...─╯", or in ASCII where the output's encoding is not UTF-8, "| ... |" and "+-...-+".
bool is_box_line(const QString& line) {
    QStringView text = line;
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.size() < 2)
        return false;
    const QChar first = text.front();
    const QChar last = text.back();
    if ((first == u'│' && last == u'│') || (first == u'|' && last == u'|'))
        return true; // a side
    if (first == u'╰' && last == u'╯')
        return true; // the bottom edge
    if (first == u'+' && last == u'+') {
        for (const QChar c : text.sliced(1, text.size() - 2)) {
            if (c != u'-')
                return false;
        }
        return true; // the bottom edge in ASCII
    }
    return false;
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
    if (is_box_line(line))
        return line;
    return std::nullopt;
}
