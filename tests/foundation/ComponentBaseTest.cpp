/*
 * Checks TnabsBase's fixed About text, its message kinds and GetStatus, TvabsBase's defaults and
 * setters, and EzrlError reaching the exception handler through qzl::guarded.
 */
#include "base/Guard.h"
#include "foundation/naBase.h"
#include "foundation/vaBase.h"

#include <gtest/gtest.h>

TEST(ComponentBase, AboutAlwaysReadsTheLibraryVersion)
{
    TnabsBase base;
    EXPECT_EQ(base.About(), "3.4.2005.398");
    base.SetAbout("1.0");
    EXPECT_EQ(base.About(), "3.4.2005.398");
}

TEST(ComponentBase, LogMessageKinds)
{
    TnabsBase base;
    struct Case { const char *text; int kind; const char *expected; } cases[] = {
        {"x", 1, "[WRN] x"},
        {"y", 0, "[INF] y"},
        {"z", 3, "[INF] y"},   // unknown kind: unchanged
        {"", 2, "[INF] y"},    // empty text: unchanged
        {"w", -1, "[INF] y"},
        {"e", 2, "[ERR] e"},
    };
    // All cases share one base object, so a refused call keeps the last accepted text, e.g. kind 3
    // after "y" still reads "[INF] y".
    for (const Case &c : cases) {
        base.LogMessage(QString::fromUtf8(c.text), c.kind);
        EXPECT_EQ(base.MessageText(), QString::fromUtf8(c.expected)) << c.text << " " << c.kind;
    }
    QString status = "not empty";
    // GetStatus returns 0 and empties the string it is given.
    EXPECT_EQ(base.GetStatus(status), 0);
    EXPECT_TRUE(status.isEmpty());
}

TEST(ComponentBase, VisualBaseDefaultsAndSetters)
{
    TvabsBase base;
    EXPECT_TRUE(base.FlagValue());
    EXPECT_TRUE(base.Focus().Enabled);
    EXPECT_EQ(base.Focus().ColoreOnEnterBorder, clHighlight);
    EXPECT_EQ(base.Focus().ColoreOnEnter, 0u);
    base.SetTextValue("abc");
    base.SetFlagValue(false);
    EXPECT_EQ(base.TextValue(), "abc");
    EXPECT_FALSE(base.FlagValue());
}

TEST(ComponentBase, EzrlErrorCarriesOriginAndReachesTheHandler)
{
    QString seen;
    auto old = qzl::setExceptionHandler([&](const QString &m) { seen = m; });
    // Calling the wrapper catches the EzrlError and hands only its message, not its origin, to the
    // handler.
    qzl::guarded([] { throw EzrlError("TvewzWizards", "iDestPage fuori dal range!"); })();
    qzl::setExceptionHandler(old);
    EXPECT_EQ(seen, "iDestPage fuori dal range!");
    try {
        throw EzrlError("TvewzWizards", QString::fromUtf8("già"));
    } catch (const EzrlError &e) {
        EXPECT_EQ(e.Origin(), "TvewzWizards");
        // what() holds UTF-8 bytes, so the accented text decodes back unchanged.
        EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8("già"));
    }
}
