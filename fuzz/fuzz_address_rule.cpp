// libFuzzer target: the address rule agrees with a reference written as one regular
// expression, with Unicode white space spelled out as its property list.
//
// Input: the first byte picks the text's form (even: UTF-8, odd: raw UTF-16, which may hold
// lone surrogates), the rest is the text.
#include "core/address_rule.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool reference_rule(const QString& text) {
    // \d is any Unicode decimal digit here; the white space class is Unicode's White_Space
    // property: the separators (Z) plus tab to carriage return and NEL.
    static const QRegularExpression rule(
        QStringLiteral("\\A0x_?[\\da-fA-F]+(?:_[\\da-fA-F]+)*[\\t-\\r\\x{85}\\p{Z}]*\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    return rule.match(text).hasMatch();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    QString text;
    if (data[0] % 2 == 0) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    } else {
        text.resize(qsizetype((size - 1) / 2));
        std::memcpy(text.data(), data + 1, size_t(text.size()) * 2);
    }
    // The reference cannot match invalid UTF-16; the rule must refuse it too.
    const bool expected = text.isValidUtf16() && reference_rule(text);
    if (validate_flash_address(text) != expected)
        std::abort();
    return 0;
}
