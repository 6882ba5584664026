#include "platform/report/Ean13.h"

#include <gtest/gtest.h>

using namespace qzl::report;

TEST(Ean13, DigitsAndCheckDigit)
{
    struct Case
    {
        const char *in;
        const char *digits;  // empty: not encodable, an empty frame prints
    } cases[] = {
        {"590123412345", "5901234123457"},   // a published example
        {"5901234123450", "5901234123457"},  // thirteen digits: the check digit is computed
        {"400638133393", "4006381333931"},
        {"0", "0000000000000"},  // the default text
        {"12", "0000000000123"},  // left-padded to twelve
        {" 12 ", "0000000000123"},
        {"", ""},
        {"ABC", ""},
        {"12 34", ""},
        {"12345678901234", ""},  // fourteen digits
        {"-1", ""},
    };
    for (const auto &c : cases) {
        const Ean13 e = encodeEan13(QString::fromLatin1(c.in));
        EXPECT_EQ(e.valid, c.digits[0] != 0) << c.in;
        EXPECT_EQ(e.digits, QString::fromLatin1(c.digits)) << c.in;
    }
}

TEST(Ean13, ModulesFollowTheParityOfTheFirstDigit)
{
    // 5 9012341 23457: first digit 5 gives the left parities L G G L L G.
    const Ean13 e = encodeEan13("590123412345");
    const QString expected = QStringLiteral("101"
                                            "0001011" "0100111" "0110011" "0010011" "0111101" "0011101"
                                            "01010"
                                            "1100110" "1101100" "1000010" "1011100" "1001110" "1000100"
                                            "101");
    EXPECT_EQ(e.modules, expected);
    EXPECT_EQ(encodeEan13("0").modules.size(), 95);
}
