// The library's label: line splitting and gap widths with a fixed-width measure, the plain look
// with every option off, the bevel, justified text and the action's text.
#include "foundation/widgets/vcLabel.h"

#include <QAction>
#include <QImage>

#include <gtest/gtest.h>

namespace {

int tenPerChar(const QString &s)
{
    return int(s.size()) * 10;
}

}  // namespace

TEST(Label, SplitLines)
{
    struct Line
    {
        const char *text;
        int gaps, spare;
    };
    struct Case
    {
        const char *name;
        const char *text;
        int width;
        std::vector<Line> expected;
    } cases[] = {
        // breaks at the last blank that fits, which is dropped; the rest is the last line
        {"wrap", "aaa bbb ccc", 75, {{"aaa bbb", 1, 5}, {"ccc", 0, 0}}},
        {"two gaps", "a b c dddd", 65, {{"a b c", 2, 15}, {"dddd", 0, 0}}},
        // CR LF and a lone CR end a line that is not justified
        {"breaks", "ab cd\r\nef\rgh", 200, {{"ab cd", 0, 0}, {"ef", 0, 0}, {"gh", 0, 0}}},
        // no blank: cut at the character
        {"no blank", "abcdefgh", 35, {{"abc", 0, 0}, {"def", 0, 0}, {"gh", 0, 0}}},
        // tabs count as blanks
        {"tab", "ab\tcd ef", 55, {{"ab cd", 1, 5}, {"ef", 0, 0}}},
        {"empty", "", 50, {{"", 0, 0}}},
        // a character wider than the line still makes progress
        {"narrow", "ab", 5, {{"a", 0, 0}, {"b", 0, 0}}},
    };
    for (const Case &c : cases) {
        const auto lines = TvclbBaseLabel::SplitLines(QString::fromUtf8(c.text), c.width, tenPerChar);
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].Text, QString::fromUtf8(c.expected[i].text)) << c.name << " " << i;
            EXPECT_EQ(lines[i].Gaps, c.expected[i].gaps) << c.name << " " << i;
            EXPECT_EQ(lines[i].Spare, c.expected[i].spare) << c.name << " " << i;
        }
    }
}

TEST(Label, GapWidthRoundsHalvesToEven)
{
    struct Case
    {
        int spare, gaps;
        std::vector<int> widths;  // gap 0 (the rightmost) first
    } cases[] = {
        {5, 2, {2, 2}},                              // round(0.5) = 0: the spare pixel is not handed out
        {7, 4, {1, 2, 2, 1}},                        // f = 0.75: round 0.75, 1.5 (to 2), 2.25
        {9, 3, {3, 3, 3}},    {2, 4, {0, 0, 1, 1}},  // f = 0.5: round 0.5 = 0, 1.0 = 1, 1.5 = 2
        {0, 3, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        TvclbLineObj line{"x", c.gaps, c.spare};
        for (int n = 0; n < c.gaps; ++n)
            EXPECT_EQ(line.GapWidth(n), c.widths[size_t(n)]) << c.spare << "/" << c.gaps << " gap " << n;
    }
    EXPECT_EQ(TvclbLineObj({"x", 0, 9}).GapWidth(0), 0);
}

TEST(Label, AllOptionsOffLooksAndSizesLikeAPlainLabel)
{
    for (const char *text : {"Quarzel 2", "", "two\nlines & more", "<b>rich</b>"}) {
        QLabel plain;
        TvclbLabel label;
        for (QLabel *l : {static_cast<QLabel *>(&plain), static_cast<QLabel *>(&label)}) {
            l->setText(QString::fromUtf8(text));
            l->setAlignment(Qt::AlignRight | Qt::AlignBottom);
            l->resize(160, 50);
        }
        EXPECT_EQ(label.aBase()->AttivaBevel() || label.aBase()->HintAutomatico()
                      || label.aBase()->TestoGiustificato(),
                  false);
        EXPECT_EQ(label.sizeHint(), plain.sizeHint()) << text;
        EXPECT_EQ(label.grab().toImage(), plain.grab().toImage()) << text;
        EXPECT_TRUE(label.toolTip().isEmpty());
    }
}

TEST(Label, BevelHintAndAction)
{
    TvclbLabel label;
    label.resize(120, 18);
    QAction action("Versione 2.0");
    label.SetAction(&action);
    EXPECT_EQ(label.text(), "Versione 2.0");
    action.setText("Versione 2.1");
    EXPECT_EQ(label.text(), "Versione 2.1");

    label.aBase()->SetAttivaBevel(true);
    label.aBase()->SetHintAutomatico(true);
    const QImage img = label.grab().toImage();
    EXPECT_EQ(img.pixel(0, 0), clGreen);
    EXPECT_EQ(img.pixel(119, 17), clGreen);
    EXPECT_EQ(img.pixel(1, 1), clMoneyGreen);
    EXPECT_EQ(img.pixel(118, 9), clMoneyGreen);
    // caption drawn in green inside
    bool green = false;
    for (int x = 3; x < 117 && !green; ++x)
        for (int y = 3; y < 15 && !green; ++y)
            green = img.pixel(x, y) == clGreen;
    EXPECT_TRUE(green);
    EXPECT_EQ(label.toolTip(), "Versione 2.1");
}

TEST(Label, JustifiedTextReachesTheRightEdge)
{
    auto rightmostInk = [](TvclbLabel &l, int rows) {
        const QImage img = l.grab().toImage();
        const QRgb bg = img.pixel(img.width() - 1, 0);
        int right = -1;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != bg)
                    right = std::max(right, x);
        return right;
    };
    TvclbLabel label;
    label.setText("aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt");
    label.resize(200, 100);
    const QFontMetrics fm(label.font());
    const int lineHeight = fm.boundingRect("Wg").height();
    label.aBase()->SetTestoGiustificato(true);
    const auto lines = TvclbBaseLabel::SplitLines(label.text(), 200,
                                                  [&](const QString &s) { return fm.horizontalAdvance(s); });
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(label.height(), lineHeight * int(lines.size()));  // fitted by AutoSize
    const int ragged = fm.horizontalAdvance(lines[0].Text);
    const int justified = rightmostInk(label, lineHeight - 2);
    EXPECT_GT(justified, ragged);
    EXPECT_GE(justified, 200 - 1 - fm.horizontalAdvance('m') - 1 - lines[0].Gaps);
}
