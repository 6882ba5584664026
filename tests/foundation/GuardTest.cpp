#include "base/DebugLog.h"
#include "base/Guard.h"
#include "foundation/ComponentStrings.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/neZip_Zip.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qzl;

namespace {
struct Capture
{
    QStringList log, boxes;
    DebugLogSink oldSink;
    ErrorPresenter oldPresenter;
    Capture()
    {
        oldSink = setDebugLogSink([this](const QString &l) { log << l; });
        oldPresenter = setErrorPresenter([this](const QString &m) { boxes << m; });
    }
    ~Capture()
    {
        setDebugLogSink(oldSink);
        setErrorPresenter(oldPresenter);
    }
};
}  // namespace

TEST(Guard, DefaultHandlerLogsAndShowsTheErrorBox)
{
    Capture c;
    guarded([] { throw std::runtime_error("disk full"); })();
    EXPECT_EQ(c.log, QStringList{"AppException. Exception=disk full"});
    EXPECT_EQ(c.boxes, QStringList{"disk full"});
}

TEST(Guard, ExceptionInATimerSlotNeverLeavesTheEventLoop)
{
    Capture c;
    QTimer timer;
    timer.setSingleShot(true);
    int after = 0;
    guardedConnect(&timer, &QTimer::timeout, &timer, [] { throw std::logic_error("boom"); });
    guardedConnect(&timer, &QTimer::timeout, &timer, [&] { ++after; });
    timer.start(0);
    for (int i = 0; i < 50 && after == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(c.boxes, QStringList{"boom"});
}

TEST(Guard, ReplaceableHandlerAndSlotArguments)
{
    QStringList seen;
    ExceptionHandler old = setExceptionHandler([&](const QString &m) { seen << m; });
    int got = 0;
    guarded([&](int v) { got = v; })(5);
    guarded([&] { throw 42; })(1, 2);  // a slot taking nothing ignores the signal's arguments
    setExceptionHandler(old);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(seen, QStringList{"Unknown exception"});
}

TEST(ResStr, RangesAndDuplicatesAreChecked)
{
    // Ids no table of the foundation uses, so the real tables can join in the same process.
    static const ResStrEntry ok[] = {{2990, "Uno"}, {2991, "Due"}};
    registerResStrings(kFoundationIds, ok);
    registerResStrings(kFoundationIds, ok);  // the same table twice is harmless
    EXPECT_EQ(resStr(2991), "Due");
    EXPECT_EQ(resStr(2999), QString());
    static const ResStrEntry outside[] = {{3000, "x"}};
    EXPECT_THROW(registerResStrings(kFoundationIds, outside), std::logic_error);
    static const ResStrEntry clash[] = {{2990, "Altro"}};
    EXPECT_THROW(registerResStrings(kFoundationIds, clash), std::logic_error);
}

TEST(ResStr, FormatSFillsInOnePass)
{
    struct Case
    {
        const char *name, *format;
        QStringList values;
        const char *expected;
    };
    const Case cases[] = {
        // A value holding "%s" is text, not a place holder: the next value goes to the next one.
        {"value with place holder", "saved as %s, not reached (%s)", {"/tmp/a%sb.jpg", "refused"},
         "saved as /tmp/a%sb.jpg, not reached (refused)"},
        // Numbers fill "%d" in the same order.
        {"numbers", "New mask %d x %d", {"40", "30"}, "New mask 40 x 30"},
        {"percent", "100%% of %s", {"x"}, "100% of x"},
        // A translation with a place holder more than the code fills shows it rather than losing text.
        {"too few values", "%s and %s", {"a"}, "a and %s"},
        {"no place holder", "Columnar Catalogue", {"x"}, "Columnar Catalogue"},
        {"other sequences", "%1 %s%", {"a"}, "%1 a%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatS(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected)) << c.name;
}

// The foundation's own tables go in together without a clash, each id inside its folder's range
// (the translation runtime also routes Qt's texts through platform ids).
TEST(ResStr, FoundationTablesRegisterTogether)
{
    ASSERT_NO_THROW({
        registerLcStrings();
        registerComponentStrings();
        registerZipStrings();
    });
    bool platformIds = false;
    for (const int id : registeredResStringIds()) {
        const bool foundation = id >= kFoundationIds.first && id <= kFoundationIds.last;
        const bool platform = id >= kPlatformIds.first && id <= kPlatformIds.last;
        EXPECT_TRUE(foundation || platform) << id;
        platformIds = platformIds || platform;
        EXPECT_FALSE(builtinResStr(id).isEmpty()) << id;
    }
    EXPECT_TRUE(platformIds);
    EXPECT_EQ(resStr(kStrWizardAvanti), "&Avanti >>");
    EXPECT_EQ(resStr(kZipTextWorking), "Processo in corso. Attendere ...");
    EXPECT_EQ(resStr(LcIds::LanguageSelection), "Language Selection");
}
