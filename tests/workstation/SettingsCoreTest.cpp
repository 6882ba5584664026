/*
 * Checks the free functions behind the settings: reading ini keys with their defaults and number
 * rules, reading and writing window placements, mapping a "lang.id" line to a language, keeping
 * the recent-files list, and reading the resample resolution. Each test writes its own file into a
 * fresh folder with `writeFile`, reads it through `IniFile` or the function under test, and
 * compares the result with the stated rule.
 */
#include "workstation/SettingsCore.h"

#include "foundation/IniFile.h"
#include "tests/support/TestEnv.h"

#include <QLocale>

#include <gtest/gtest.h>

using qzl::IniFile;
using qzl::test::freshDir;
using qzl::test::writeFile;

TEST(SettingsCore, IniValuesFollowTheSettingsRules)
{
    // The values are chosen to be unconvertible ("abc", "x") or to use a comma as the decimal
    // separator, so that both fallbacks and separators are exercised.
    const QString path = writeFile(freshDir() + "/qzl.ini",
                                   "[Main]\nDebugMode=7\nAutoUpdate=abc\nDefaultColorSpace=2\n"
                                   "[Image]\nShadowHorizontal=5.5\nShadowVertical=7,9\nShadowIntensity=x\n"
                                   "Blending=2,5\nShadowRadius=3.25\nTransparencyBaseColor=255\n"
                                   "[Camera]\nCameraProfile=Studio\n");
    IniFile ini(path);
    SettingsCore s;
    // No `WorkingDir` key is stored, so the folder passed here is the one kept, and the missing
    // `AutoResampleDPI` takes its default of "300".
    ReadMainKeys(ini, s, "/cwd");
    EXPECT_TRUE(s.DebugMode);              // any non-zero number is true
    EXPECT_TRUE(s.AutoUpdate);             // unconvertible: the default
    EXPECT_EQ(s.DefaultColorSpace, 2);
    EXPECT_EQ(s.WorkingDir, "/cwd");
    EXPECT_EQ(s.AutoResampleDPI, "300");
    ReadImageKeys(ini, s.Image);
    EXPECT_EQ(s.Image.ShadowHorizontal, 5);   // a stored fraction is truncated
    EXPECT_EQ(s.Image.ShadowVertical, 7);     // either decimal separator
    EXPECT_EQ(s.Image.ShadowIntensity, 100);  // unconvertible: the default
    EXPECT_DOUBLE_EQ(s.Image.Blending, 2.5);
    EXPECT_DOUBLE_EQ(s.Image.ShadowRadius, 3.25);
    EXPECT_EQ(s.Image.TransparencyBaseColor, 255);
    // `ShadowColor` is absent from the file, so this is the reader's default.
    EXPECT_EQ(s.Image.ShadowColor, 8421504);
    // Set before the read because a missing `TransferMode` leaves the current value alone; 2
    // differs from a fresh object's value, so the test can tell it was kept.
    s.TransferMode = 2;
    ReadCameraKeys(ini, s, "Default");
    EXPECT_EQ(s.TransferMode, 2);             // missing: the box's current position
    EXPECT_EQ(s.CameraProfile, "Studio");

    // Floats go out in the locale's format and come back whatever the separator.
    QLocale::setDefault(QLocale(QLocale::German));
    s.Image.Blending = 1.5;
    WriteImageKeys(ini, s.Image);
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(IniFile(path).readString("Image", "Blending"), "1,5");
    ImageToolValues back;
    ReadImageKeys(IniFile(path), back);
    EXPECT_DOUBLE_EQ(back.Blending, 1.5);
    // A key that was not changed keeps its truncated value through the write.
    EXPECT_EQ(back.ShadowHorizontal, 5);
}

TEST(SettingsCore, WindowPlacements)
{
    const QString path = writeFile(freshDir() + "/qzl.ini",
                                   "[MainFloat]\nState=Normal\nWidth=100\nHeight=900\n"
                                   "[Masks]\nState=Normal\nWidth=100\n"
                                   "[Toolbar]\nState=Minimized\nWidth=5\n"
                                   "[MainWindow]\nState=Maximized\nTop=50\n");
    IniFile ini(path);
    // The defaults give the state, width, height and top, followed by the flag that turns on a
    // minimum width. The stored width of 100 falls below that minimum and is replaced by 300,
    // while the missing `Top` takes 120.
    const WindowPlacement panel = ReadPlacement(ini, "MainFloat", {"Normal", 300, 400, 120, 10, true});
    EXPECT_EQ(panel.Width, 300);   // below the minimum: the default
    EXPECT_EQ(panel.Height, 900);
    EXPECT_EQ(panel.Top, 120);
    EXPECT_EQ(ReadPlacement(ini, "Masks", {"Normal", 347, 215, 400, 0, false}).Width, 100);  // no minimum
    // "Minimized" is not a state that loads: the text is kept, but no numbers are taken, not even
    // the defaults.
    const WindowPlacement odd = ReadPlacement(ini, "Toolbar", {"Normal", 50, 60, 1, 2, true});
    EXPECT_EQ(odd.State, "Minimized");
    EXPECT_EQ(odd.Width, 0);       // unknown state: nothing read
    // For a maximised window the stored `Top=50` is ignored and 0 is returned.
    const WindowPlacement main = ReadPlacement(ini, "MainWindow", {"Maximized", 795, 517, 9, 9, false});
    EXPECT_EQ(main.State, "Maximized");
    EXPECT_EQ(main.Top, 0);

    // The two flags decide what is stored: minimised keeps the previous "Normal" state along with
    // the sizes, while maximised writes only the state.
    WritePlacement(ini, "Masks", {"Normal", 10, 20, 30, 40}, false, true);   // minimised: state kept
    WritePlacement(ini, "MainWindow", {"", 1, 2, 3, 4}, true, false);         // maximised: no size keys
    IniFile again(path);
    EXPECT_EQ(again.readString("Masks", "State"), "Normal");
    EXPECT_EQ(again.readInteger("Masks", "Width", 0), 20);
    EXPECT_EQ(again.readString("MainWindow", "State"), "Maximized");
    EXPECT_FALSE(again.valueExists("MainWindow", "Width"));
}

TEST(SettingsCore, LanguageChoices)
{
    // The name comparison is case sensitive. A line that matches no name gives position -2 and
    // LCID 1033.
    struct Case { const char *line; int position; int lcid; } cases[] = {
        {"german", 3, 1031},
        {"German", -2, 1033},   // exact comparison
        {"", 1, 1033},          // an empty line: English
        {"greek", 4, 1032},
        {"french", -2, 1033},   // the position stays as it was
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LangIdPosition(c.line), c.position) << c.line;
        EXPECT_EQ(LangIdLcid(c.line), c.lcid) << c.line;
    }
    // With no selection, the first item's LCID is used.
    EXPECT_EQ(LanguageLcidAt(-1), 1040);  // none selected: item 0's
    EXPECT_EQ(LanguageLcidAt(2), 3082);
}

TEST(SettingsCore, RecentFilesRoundTripAndFailures)
{
    const QString path = freshDir() + "/RecentFiles.mru";
    WriteRecentFiles(path, {"/a b.jpg", QString::fromUtf8("/é.png")});
    EXPECT_EQ(ReadRecentFiles(path), (QStringList{"/a b.jpg", QString::fromUtf8("/é.png")}));
    // A missing file to read, or a folder that does not exist for writing, throws
    // `std::runtime_error`.
    EXPECT_THROW(ReadRecentFiles(freshDir() + "/none.mru"), std::runtime_error);
    EXPECT_THROW(WriteRecentFiles(freshDir() + "/no/dir/x.mru", {}), std::runtime_error);
}

// A file written elsewhere or grown by hand is read the way the list grows: line by line, a name
// already listed keeps its place, and beyond ten the oldest goes.
TEST(SettingsCore, RecentFilesReadAtMostTheListsTenDistinctNames)
{
    // Builds "/p<from>.jpg" through "/p<to>.jpg", both ends included.
    const auto numbered = [](int from, int to) {
        QStringList names;
        for (int i = from; i <= to; ++i)
            names << QStringLiteral("/p%1.jpg").arg(i);
        return names;
    };
    struct Case
    {
        const char *why;
        QStringList lines;
        QStringList expected;
    } cases[] = {
        {"300 names: the newest ten, oldest first", numbered(1, 300), numbered(291, 300)},
        {"ten names, each twice: each once, in its first place", numbered(1, 10) + numbered(1, 10),
         numbered(1, 10)},
        {"a name back after it fell out comes in as the newest", numbered(1, 11) + QStringList{"/p1.jpg"},
         numbered(3, 11) + QStringList{"/p1.jpg"}},
        {"names differing in case are two names", {"/a.jpg", "/A.jpg"}, {"/a.jpg", "/A.jpg"}},
    };
    const QString path = freshDir() + "/RecentFiles.mru";
    for (const Case &c : cases) {
        // Lines are written with CRLF and a trailing empty line, so the reader must drop the CRs
        // and the blank lines; the lists are compared as single strings so a failure shows the
        // whole list.
        writeFile(path, (c.lines.join("\r\n") + "\r\n\n").toUtf8());
        EXPECT_EQ(ReadRecentFiles(path).join(' ').toStdString(), c.expected.join(' ').toStdString()) << c.why;
    }
}

TEST(SettingsCore, ResampleDpiIsTheTextsIntegerOrNone)
{
    const struct
    {
        const char *text;
        std::optional<int> dpi;
        const char *why;
    } cases[] = {
        {"300", 300, "an offered value"},
        {" 150 ", 150, "blanks around it are no part of the number"},
        {"", std::nullopt, "an emptied box names no resolution"},
        {"abc", std::nullopt, "typed letters: each reader falls back its own way"},
        {"30x", std::nullopt, "a number must be the whole text"},
    };
    for (const auto &c : cases) {
        // A fresh object for each case, so one text never carries over into the next.
        SettingsCore s;
        s.AutoResampleDPI = QString::fromLatin1(c.text);
        EXPECT_EQ(s.ResampleDpi(), c.dpi) << c.why;
    }
}
