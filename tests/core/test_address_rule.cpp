// The flash address rule: "0x", hexadecimal digits with single underscores, trailing blanks.
#include "core/address_rule.h"

#include <QTest>

// Drives validate_flash_address through one table of texts: address_data() gives each row an
// address and the verdict expected for it, and Qt Test then calls address() once per row. The rows
// come in two blocks, accepted and refused, and many refused ones are an accepted text with a
// single flaw, so a failing row points at the part of the rule that broke. Rows share no state, so
// their order doesn't matter.
class TestAddressRule : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with address() by its name plus `_data`, so the two have to be
    // renamed together.
    void address_data();
    void address();
};

namespace {

// A code point as text, surrogate pairs included.
QString cp(char32_t c) {
    // The length of 1 is needed because a lone char32_t has no terminating zero. A code point
    // above U+FFFF becomes two QChars: U+1D7D8 gives 0xD835 0xDFD8.
    return QString::fromUcs4(&c, 1);
}

} // namespace

void TestAddressRule::address_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("passes");

    // Passing forms.
    QTest::newRow("0x2000") << "0x2000" << true;
    QTest::newRow("zero") << "0x0" << true;
    QTest::newRow("mixed case digits") << "0xAbC" << true;
    QTest::newRow("underscore after prefix") << "0x_2000" << true;
    QTest::newRow("underscore between digits") << "0x20_00" << true;
    QTest::newRow("underscores between several digits") << "0x1_2_3_f" << true;
    QTest::newRow("trailing blanks") << "0x2000   " << true;
    QTest::newRow("trailing tab") << "0x2000\t" << true;
    QTest::newRow("trailing control white space") << "0x2000\n\r\v\f" << true;
    QTest::newRow("trailing ideographic space") << "0x2000" + cp(U'\u3000') << true;
    QTest::newRow("trailing no-break space") << "0x2000" + cp(U'\u00a0') << true;
    QTest::newRow("trailing next line and line separator")
        << "0x2000" + cp(U'\u0085') + cp(U'\u2028') << true;
    QTest::newRow("full-width digits") << "0x" + cp(U'\uff12') + cp(U'\uff10') << true;
    QTest::newRow("full-width digits mixed with ASCII")
        << "0x2" + cp(U'\uff10') + "_" + cp(U'\uff10') + "a" << true;
    QTest::newRow("Arabic-Indic digits") << "0x" + cp(U'\u0662') + cp(U'\u0660') << true;
    // U+07C6 is the NKo digit six, so this reads as 0x_d6: ASCII letters and digits of another
    // script may stand side by side.
    QTest::newRow("NKo digit after a letter digit") << "0x_d" + cp(U'\u07c6') << true;
    QTest::newRow("Devanagari digit") << "0x" + cp(U'\u0969') << true;
    QTest::newRow("mathematical bold digit outside the BMP") << "0x" + cp(U'\U0001D7D8') << true;
    QTest::newRow("non-BMP digits around an underscore")
        << "0x" + cp(U'\U0001D7D9') + "_" + cp(U'\U0001D7D8') << true;
    // A hundred digits would be 400 bits, so the check can't depend on the value fitting an
    // integer type.
    QTest::newRow("a hundred hex digits") << "0x" + QString(100, u'f') << true;
    QTest::newRow("leading zeros, wider than 32 bits") << "0x000000001234567890abcdef" << true;

    // Failing forms.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("upper-case X") << "0X2000" << false;
    QTest::newRow("blank before upper-case X") << " 0X2000" << false;
    QTest::newRow("blank in front") << " 0x2000" << false;
    QTest::newRow("tab in front") << "\t0x2000" << false;
    QTest::newRow("no prefix") << "2000" << false;
    QTest::newRow("prefix alone") << "0x" << false;
    QTest::newRow("prefix and blanks") << "0x  " << false;
    QTest::newRow("prefix and underscore") << "0x_" << false;
    QTest::newRow("two underscores after prefix") << "0x__1" << false;
    QTest::newRow("double underscore") << "0x20__00" << false;
    QTest::newRow("trailing underscore") << "0x2000_" << false;
    QTest::newRow("underscore before trailing blank") << "0x2000_ " << false;
    QTest::newRow("blank between prefix and digits") << "0x 2000" << false;
    QTest::newRow("blank between digits") << "0x20 00" << false;
    QTest::newRow("ideographic space between digits") << "0x20" + cp(U'\u3000') + "00" << false;
    QTest::newRow("negative after prefix") << "0x-1" << false;
    QTest::newRow("sign before prefix") << "-0x1" << false;
    QTest::newRow("plus before prefix") << "+0x1" << false;
    QTest::newRow("point") << "0x1.0" << false;
    QTest::newRow("suffix") << "0x2000h" << false;
    QTest::newRow("second prefix") << "0x0x2000" << false;
    QTest::newRow("letter beyond f") << "0x20g0" << false;
    // Digits may be full-width, but the letters a to f count only in ASCII.
    QTest::newRow("full-width letter") << "0x" + cp(U'\uff41') << false;
    QTest::newRow("full-width capital letter") << "0x1" + cp(U'\uff21') << false;
    QTest::newRow("full-width zero and x as prefix")
        << cp(U'\uff10') + cp(U'\uff58') + "1" << false;
    QTest::newRow("full-width digit zero in prefix") << cp(U'\uff10') + "x1" << false;
    // Unicode gives this character the digit value 2 without classing it as a decimal digit, so a
    // check by digit value alone would wrongly accept it.
    QTest::newRow("superscript two is no decimal digit") << "0x" + cp(U'\u00b2') << false;
    QTest::newRow("roman numeral is no decimal digit") << "0x" + cp(U'\u2167') << false;
    // 0xD835 is the first half of the bold digits accepted above; without its second half it is no
    // digit.
    QTest::newRow("lone surrogate") << "0x1" + QString(QChar(0xd835)) << false;
    // The explicit length of 5 keeps the NUL in the text. Built as a plain C string it would end
    // at "0x20", which is a valid address.
    QTest::newRow("NUL after digits") << QString::fromUtf16(u"0x20\0", 5) << false;
    QTest::newRow("zero-width space after digits") << "0x20" + cp(U'\u200b') << false;
    QTest::newRow("unit separator is no white space") << "0x2000" + cp(U'\u001f') << false;
    QTest::newRow("Mongolian vowel separator is no white space")
        << "0x2000" + cp(U'\u180e') << false;
    QTest::newRow("text after trailing blank") << "0x2000 1" << false;
}

void TestAddressRule::address() {
    QFETCH(QString, address);
    QFETCH(bool, passes);
    QCOMPARE(validate_flash_address(address), passes);
}

QTEST_GUILESS_MAIN(TestAddressRule)
#include "test_address_rule.moc"
