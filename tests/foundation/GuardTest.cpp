#include "foundation/DebugLog.h"
#include "foundation/Guard.h"
#include "foundation/ComponentStrings.h"
#include "foundation/LcUnit.h"
#include "foundation/ResStr.h"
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
