#include "core/address_rule.h"

#include <QChar>
#include <QList>

namespace {

bool is_hex_digit(char32_t c) {
    if (QChar::category(c) == QChar::Number_DecimalDigit)
        return true; // any script's decimal digit, full-width ones included
    return (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

} // namespace

bool validate_flash_address(const QString& address) {
    if (!address.startsWith(u"0x"))
        return false;
    // Code points, not UTF-16 units: decimal digits exist outside the Basic Multilingual Plane.
    const QList<uint> rest = address.mid(2).toUcs4();
    qsizetype i = 0;
    const qsizetype n = rest.size();
    bool underscore_allowed = true; // right after the prefix, and after each digit
    bool seen_digit = false;
    for (; i < n; ++i) {
        const char32_t c = rest[i];
        if (c == U'_') {
            if (!underscore_allowed)
                return false;
            underscore_allowed = false;
            continue;
        }
        if (!is_hex_digit(c))
            break;
        seen_digit = true;
        underscore_allowed = true;
    }
    // An underscore must be followed by a digit: "0x_" and "0x20_" fail.
    if (!seen_digit || !underscore_allowed)
        return false;
    for (; i < n; ++i) {
        if (!QChar::isSpace(rest[i]))
            return false;
    }
    return true;
}
