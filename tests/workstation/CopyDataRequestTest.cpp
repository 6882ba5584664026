#include "workstation/CopyDataRequest.h"

#include <gtest/gtest.h>

TEST(CopyDataRequest, CommaTextSplitsLikeTheClassLibrary)
{
    struct Case { QString text; QStringList items; } cases[] = {
        {"A=1,B=2", {"A=1", "B=2"}},
        {"IMAGE_BASEPATH=C:\\My Pictures,X=1", {"IMAGE_BASEPATH=C:\\My", "Pictures", "X=1"}},  // a blank splits
        {"\"IMAGE_BASEPATH=C:\\My Pictures\",X=1", {"IMAGE_BASEPATH=C:\\My Pictures", "X=1"}},
        {"\"A=say \"\"hi\"\"\"", {"A=say \"hi\""}},    // a doubled quote is one quote
        {"A=x\"y", {"A=x\"y"}},                          // a quote inside an unquoted item is literal
        {"\"A=1\"B=2,C=3", {"A=1", "B=2", "C=3"}},       // a quoted item ends at its closing quote
        {"\"A=1,B=2", {"A=1,B=2"}},                     // an unclosed quote runs to the end
        {"  A=1 ,\tB=2  ", {"A=1", "B=2"}},
        {QString("A=1") + QChar(0) + "B=2", {"A=1"}},    // a NUL ends the text
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommaText(c.text), c.items) << c.text.toStdString();
}

TEST(CopyDataRequest, RecordFields)
{
    const TWMImageData d = ParseImageData(
        "HANDLE=123,\"caller_app= CallerWin \",IMAGE_BASEPATH=/tmp/in,IMAGE_FILENAME=a.jpg,IMAGE_DPI=300,"
        "MASK_HEIGHT=40,MASK_WIDTH=x,QZR=yes,HANDLE=999");
    EXPECT_EQ(d.Handle, 123);          // first match wins
    EXPECT_EQ(d.CallerApp, "CallerWin");
    EXPECT_EQ(d.BasePath, "/tmp/in");
    EXPECT_EQ(d.FileName, "a.jpg");
    EXPECT_EQ(d.Dpi, 300);
    EXPECT_EQ(d.MaskHeight, 40);
    EXPECT_EQ(d.MaskWidth, 0);         // not a number
    EXPECT_FALSE(d.IsSister);          // only "YES"
    EXPECT_TRUE(ParseImageData("QZR=YES").IsSister);
    const TWMImageData none = ParseImageData(QString("WakeMe") + QChar(0));
    EXPECT_EQ(none.MaskWidth, 0);
    EXPECT_TRUE(none.CallerApp.isEmpty());
}

TEST(CopyDataRequest, TextDecodingAndReplyName)
{
    EXPECT_EQ(RequestText("caf\xc3\xa9"), QString::fromUtf8("café"));
    EXPECT_EQ(RequestText("caf\xe9"), QString::fromLatin1("caf\xe9"));  // not UTF-8: Latin-1
    EXPECT_EQ(RequestText(QByteArray("WakeMe\0", 7)).size(), 7);
    EXPECT_EQ(ReplyFileStem(QDateTime(QDate(2026, 12, 13), QTime(9, 8, 7, 6))), "20261213090807006");
}
