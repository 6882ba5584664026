// The main window started in this process: captions, recent files, an earlier session's pictures,
// drops, and requests and replies of calling programs over real sockets.
#include "tests/workstation/WorkstationFixture.h"
#include "tests/workstation/Named.h"

#include "camera/CamRemote.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "platform/ipc/Ipc.h"
#include "tests/support/TestEnv.h"
#include "foundation/Globals.h"
#include "platform/data/DataSet.h"
#include "platform/imaging/PictureDocument.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UToolbar.h"
#include "workstation/widgets/UMainCallingPrograms.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

// Sends from another thread over the socket, while this thread's event loop runs the handler.
qzl::ipc::Result SendOverSocket(const qzl::ipc::Endpoint &to, const QByteArray &data)
{
    // The runtime folder is read here, before the worker thread starts, so the send uses the same
    // folder as this thread. The lambda captures by value, so the worker holds its own copies of
    // the folder, endpoint and data. Calling get() at once would block this thread's event loop,
    // and the handler needs that loop to run before the send can finish.
    const QString folder = qzl::runtimeDir().path;
    auto result = std::async(std::launch::async, [=] { return qzl::ipc::send(folder, to, data); });
    // A zero-length wait_for only checks whether the future is ready, without blocking. spinUntil
    // keeps turning events between checks, and so the request reaches its handler on this thread.
    spinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
}

// A small picture in a fresh folder.
QString PictureFile()
{
    // freshDir gives a new folder on each call, so two calls never share one file.
    const QString path = freshDir() + "/sent.png";
    QImage picture(24, 18, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    EXPECT_TRUE(picture.save(path));
    return path;
}

// The reply pictures in a folder, by their full paths.
QStringList ReplyFiles(const QString &folder)
{
    QStringList paths;
    // Only the .jpg names made of 17 digits, optionally followed by "_" and a number, are kept:
    // the shape CreateReplyFile gives its files. Other pictures in the same folder, such as the
    // QZF*.jpg leftovers of a session, are not counted as replies.
    for (const QString &name : QDir(folder).entryList({"*.jpg"}, QDir::Files))
        if (QRegularExpression("^\\d{17}(_\\d+)?\\.jpg$").match(name).hasMatch())
            paths << QDir(folder).filePath(name);
    return paths;
}

// Returns the paths of after that are missing from before, in the order they have in after. A path
// that appears twice in after and never in before is returned twice.
QStringList NewEntries(const QStringList &before, const QStringList &after)
{
    QStringList added;
    for (const QString &path : after)
        if (!before.contains(path))
            added << path;
    return added;
}

// Closes the image windows without questions.
void CloseImageWindows()
{
    // Modified is cleared before each delete, so a window that a test changed is torn down as an
    // unchanged one.
    for (TFImage *w : Main().findChildren<TFImage *>()) {
        w->Modified = false;
        delete w;
    }
}

// Runs tools/qzl-send with the event loop turning (the receiver is this process).
QString RunQzlSend(const QStringList &args, int *exitCode = nullptr)
{
    // The receiver of the message is this process, so waitForFinished would block the event loop
    // that has to handle it. The test polls the process state with spinUntil instead. exitCode is
    // optional, and the printed output is trimmed so that callers can compare it with a bare "0".
    QProcess p;
    p.start(ToolPath(QStringLiteral("qzl-send")), args);
    EXPECT_TRUE(p.waitForStarted());
    spinUntil([&] { return p.state() == QProcess::NotRunning; });
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Main() is one window that all tests in this process share. SetUp clears the list of opened
// pictures, the record of message boxes and the recent files, so each test starts from the same
// state whatever ran before it.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetOpened();
        Boxes().Reset();
        Main().SetRecentFileNames({});
    }
};

}  // namespace

TEST_F(MainWindowTest, StartedWithTitleIdleStatusAndHiddenSendTo)
{
    MainWindow &m = Main();
    EXPECT_EQ(m.windowTitle(), "Quarzel 2");
    EXPECT_EQ(Named<QLabel>(m, "StatusPanel0")->text(), "Idle");
    EXPECT_EQ(Named(m, "ActionApplicationLoadingState")->text(), "Initializing messages");
    EXPECT_EQ(Named(m, "ActionApplicationVersion")->text(), "Version " + m.FileVersion());
    EXPECT_EQ(m.SettingsWindow()->LabelVersion->text(), "Quarzel 2 " + m.VersionText());
    // Send To stays hidden until a calling program's request arrives. Later tests find it visible
    // after a request, and they hide it again when they finish.
    EXPECT_FALSE(m.CallingProgramsUnit().SendToAction()->isVisible());
    EXPECT_TRUE(m.CatalogueIsReady());
    EXPECT_NE(m.Catalogue(), nullptr);
    EXPECT_TRUE(m.HasMessageThread());
    // The first untitled picture would be numbered 1.
    EXPECT_EQ(m.UntitledName(), "Untitled-1");
}

// A four-part version gives its first three parts, then "Build:" and the fourth part. Anything
// else gives an empty text, whether it is empty or has fewer parts.
TEST_F(MainWindowTest, VersionAndPixelColourTexts)
{
    struct Case
    {
        QString version;
        QString text;
    } versions[] = {
        {"2.0.0.69", "2.0.0 Build:69"},
        {"10.2.3.4567", "10.2.3 Build:4567"},
        {"", ""},       // no version information
        {"2.0.0", ""},  // not a full version
    };
    for (const Case &c : versions)
        EXPECT_EQ(MainWindow::VersionText(c.version), c.text) << c.version.toStdString();
    // The value holds red in its lowest byte, green in the next and blue in the third. For
    // example, 0x804020 reads 0x20 = 32 as red, 0x40 = 64 as green and 0x80 = 128 as blue.
    // 16777215 is 0xFFFFFF, which is 255 for all three.
    struct Colour
    {
        quint32 value;
        QString text;
    } colours[] = {
        {0x0000FF, "R: 255  G: 0  B: 0"},  // red is the lowest byte
        {0x00FF00, "R: 0  G: 255  B: 0"},     {0xFF0000, "R: 0  G: 0  B: 255"},
        {16777215, "R: 255  G: 255  B: 255"}, {0x804020, "R: 32  G: 64  B: 128"},
    };
    for (const Colour &c : colours)
        EXPECT_EQ(MainImageCommands::PixelColourText(c.value), c.text);
}

// Eleven real JPEG files are made, one more than the list keeps, because only files that exist can
// be added.
TEST_F(MainWindowTest, RecentFilesKeepPlaceDropOldestAndListOnlyExistingFiles)
{
    MainWindow &m = Main();
    const QString dir = freshDir();
    QStringList files;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (int i = 0; i < 11; ++i) {
        files << dir + QStringLiteral("/p%1.jpg").arg(i);
        ASSERT_TRUE(picture.save(files.last(), "JPEG"));
    }
    for (int i = 0; i < 10; ++i)
        m.AddRecentFile(files[i]);
    m.AddRecentFile(files[3]);  // already listed: keeps its place
    // Re-adding an entry moves nothing: files[3] is still at index 3 among the ten.
    EXPECT_EQ(m.RecentFileNames().indexOf(files[3]), 3);
    m.AddRecentFile(files[10]);  // the eleventh: the oldest falls out
    EXPECT_EQ(m.RecentFileNames().size(), 10);
    EXPECT_FALSE(m.IsRecentFile(files[0]));
    EXPECT_EQ(m.RecentFileNames().last(), files[10]);
    EXPECT_FALSE(m.IsRecentFile(files[1].toUpper()));  // exact comparison
    m.AddRecentFile(dir + "/missing.jpg");             // missing files are not appended
    EXPECT_EQ(m.RecentFileNames().size(), 10);

    // The file is removed from disk but stays in the list. The menu is rebuilt from the list, and
    // only files that still exist are offered: 10 entries less the missing one gives 9.
    QFile::remove(files[5]);
    m.UpdateRecentFilesMenu();
    QStringList shown;
    for (QAction *a : Named<QMenu>(m, "dxBarListItemRecentFiles")->actions())
        shown << a->text();
    EXPECT_TRUE(m.IsRecentFile(files[5]));   // still listed
    EXPECT_FALSE(shown.contains(files[5]));  // but not offered
    EXPECT_EQ(shown.size(), 9);
    // files[0] dropped out when files[10] was added, so the menu starts with files[1]. Triggering
    // that first entry opens exactly that file.
    EXPECT_EQ(shown.first(), files[1]);
    Named<QMenu>(m, "dxBarListItemRecentFiles")->actions().first()->trigger();
    EXPECT_EQ(OpenedPictures(), QStringList{files[1]});
    // The window opened by the trigger is deleted, so later tests do not find it among the image
    // windows.
    for (QWidget *w : m.findChildren<TFImage *>())
        delete w;
}

// Each recent file is offered by its name as it stands, for the eye and for a screen reader, and a
// click on it opens that file.
TEST_F(MainWindowTest, RecentFilesShowTheirNamesAsTheyStand)
{
    MainWindow &m = Main();
    const QString dir = freshDir();
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The "&" characters sit alone, doubled, at the start and at the end, so every position where
    // a menu could treat them as key markers is covered.
    const char *const names[] = {
        "Tom & Jerry.jpg", // a lone "&" once made the next letter a key letter and vanished
        "a&&b.jpg",        // a doubled one showed as one
        "&lead.jpg",       // at the start
        "tail&.jpg",       // at the end
        "plain.jpg",
    };
    QStringList files;
    for (const char *name : names) {
        files << dir + '/' + QLatin1String(name);
        ASSERT_TRUE(picture.save(files.last(), "JPEG"));
        m.AddRecentFile(files.last());
    }
    m.UpdateRecentFilesMenu();
    auto *menu = Named<QMenu>(m, "dxBarListItemRecentFiles");
    ASSERT_EQ(menu->actions().size(), int(std::size(names)));
    // The menu is shown before it is queried, and the accessible interface then lists one child
    // for each entry. The test waits until the menu is visible.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), int(std::size(names)));
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(names[i]);
        QAction *item = menu->actions().at(i);
        // The name a screen reader gets must equal the full path, "&" included. The action text
        // must have no mnemonic, which means no single "&" is left to mark a key letter.
        EXPECT_EQ(list->child(i)->text(QAccessible::Name).toStdString(), files[i].toStdString());
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty());
    }
    // A real mouse click at the centre of the first entry checks that the click, and not only
    // trigger(), opens the file.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
    EXPECT_EQ(OpenedPictures(), QStringList{files[0]});
    for (QWidget *w : m.findChildren<TFImage *>())
        delete w;
}

TEST_F(MainWindowTest, EarlierSessionPicturesAreOfferedAndKeptUntilThePurge)
{
    MainWindow &m = Main();
    const QString temp = qzl::tempDir();
    // Pictures of three widths, so that each window shows which file it holds.
    for (int i = 1; i <= 3; ++i) {
        QImage picture(10 + i, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        ASSERT_TRUE(picture.save(temp + QStringLiteral("QZF%1.jpg").arg(i), "JPEG"));
    }

    // With the answer No, the question is asked once and nothing is opened.
    Boxes().Answer = QMessageBox::No;
    m.ImageCommandsUnit().RestoreSessionFiles();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_EQ(Boxes().Boxes[0].Text,
              "There are unsaved image files from the previous session. Do you want to restore them?");
    EXPECT_TRUE(OpenedPictures().isEmpty());

    Boxes().Reset();
    Boxes().Answer = QMessageBox::Yes;
    m.ImageCommandsUnit().RestoreSessionFiles();
    // Opened in the files' order, each untitled, changed and named as restored.
    EXPECT_EQ(OpenedPictures(), QStringList({"Restored-1", "Restored-2", "Restored-3"}));
    QList<int> widths;
    // Windows are walked in creation order. Only those named "Restored-" are taken, because other
    // image windows may already be open.
    for (QMdiSubWindow *w : m.Workspace()->subWindowList(QMdiArea::CreationOrder))
        if (auto *image = qobject_cast<TFImage *>(w); image && image->FileName.startsWith("Restored-")) {
            widths << image->Document->width();
            EXPECT_TRUE(image->Untitled && image->Modified) << image->FileName.toStdString();
        }
    // Widths 11, 12 and 13 match QZF1, QZF2 and QZF3, so "Restored-n" holds the n-th file in
    // order.
    EXPECT_EQ(widths, QList<int>({11, 12, 13}));
    for (QWidget *w : m.findChildren<TFImage *>())
        delete w;
    // A second crash would lose nothing: the files stay until the purge of a normal end.
    EXPECT_TRUE(QFileInfo::exists(temp + "QZF2.jpg"));
    // The test removes the leftovers itself; the purge that would normally remove them is not run
    // here.
    for (const char *name : {"QZF1.jpg", "QZF2.jpg", "QZF3.jpg"})
        QFile::remove(temp + name);

    Boxes().Reset();
    m.ImageCommandsUnit().RestoreSessionFiles(); // nothing left: no question
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
}

TEST_F(MainWindowTest, EmptyAndUnreadableEarlierSessionPicturesAreReportedOnceAndRemoved)
{
    MainWindow &m = Main();
    const QString temp = qzl::tempDir();
    // sample.jpg supplies real JPEG bytes, so QZF1 and QZF3 are genuine pictures between the two
    // bad files.
    const QByteArray jpeg = readFile(qzl::resourcePath("sample.jpg"));
    ASSERT_FALSE(jpeg.isEmpty());
    writeFile(temp + "QZF1.jpg", jpeg);
    writeFile(temp + "QZF2.jpg", QByteArray()); // a transfer cut short
    writeFile(temp + "QZF3.jpg", jpeg);
    writeFile(temp + "QZF4.jpg", "no picture at all");

    Boxes().Answer = QMessageBox::Yes;
    // Of the four files, QZF1 and QZF3 open, and they are numbered 1 and 2 among those restored,
    // not by their file numbers.
    m.ImageCommandsUnit().RestoreSessionFiles();
    // The empty file is no picture to offer; the unreadable one is tried and named in the report.
    EXPECT_EQ(OpenedPictures(), QStringList({"Restored-1", "Restored-2"}));
    // The question, then one report naming both.
    ASSERT_EQ(Boxes().Boxes.size(), 2);
    EXPECT_TRUE(Boxes().Boxes[1].Text.contains(temp + "QZF2.jpg")) << Boxes().Boxes[1].Text.toStdString();
    EXPECT_TRUE(Boxes().Boxes[1].Text.contains(temp + "QZF4.jpg")) << Boxes().Boxes[1].Text.toStdString();
    // The report goes through the message box record, not the error list, so Errors stays empty.
    EXPECT_TRUE(Boxes().Errors.isEmpty()) << Boxes().Errors.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp + "QZF2.jpg"));
    EXPECT_FALSE(QFileInfo::exists(temp + "QZF4.jpg"));
    EXPECT_TRUE(QFileInfo::exists(temp + "QZF1.jpg"));

    // The purge at a normal end takes the restored ones; the next start asks nothing.
    qzl::PurgeTempImages();
    Boxes().Reset();
    ResetOpened();
    m.ImageCommandsUnit().RestoreSessionFiles();
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
    for (QWidget *w : m.findChildren<TFImage *>())
        delete w;

    // Only empty leftovers (a run killed during a transfer): no question, one report, then nothing.
    writeFile(temp + "QZF5.jpg", QByteArray());
    // An empty leftover on its own skips the question. It gets one report naming it and is
    // deleted, so a second call finds nothing and shows nothing.
    m.ImageCommandsUnit().RestoreSessionFiles();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_TRUE(Boxes().Boxes[0].Text.contains(temp + "QZF5.jpg")) << Boxes().Boxes[0].Text.toStdString();
    EXPECT_TRUE(OpenedPictures().isEmpty());
    Boxes().Reset();
    m.ImageCommandsUnit().RestoreSessionFiles();
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
}

TEST_F(MainWindowTest, ActionsAndToolsShowIconsWithTheirTextsAsToolTips)
{
    MainWindow &m = Main();
    // Each action must have an icon that also gives a non-null 24×24 pixmap, so an icon that
    // exists but draws nothing at that size also fails.
    for (QAction *a :
         {Named(m, "ActionFileOpen"), Named(m, "ActionFileExit"), Named(m, "ActionEditUndo"),
          Named(m, "ActionImageRotCW"), Named(m, "ActionCameraConnect"), Named(m, "ActionCameraGetPicture"),
          Named(m, "ActionMouseInteractSelectNone"), Named(m, "ActionMouseInteractSelect"),
          Named(m, "ActionMouseInteractSelectCircle"), Named(m, "ActionMouseInteractSelectMagicWand"),
          Named(m, "ActionMouseInteractSelectPolygon"), Named(m, "ActionMouseInteractSelectLasso"),
          Named(m, "ActionMouseInteractZoom"), Named(m, "ActionViewZoomFit"),
          Named(m, "ActionMouseInteractTextTool")}) {
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        EXPECT_FALSE(a->icon().pixmap(24, 24).isNull()) << a->objectName().toStdString();
    }
    EXPECT_EQ(Named(m, "ActionMouseInteractSelectCircle")->toolTip(), "Ellipse");
    EXPECT_EQ(Named(m, "ActionFileOpen")->toolTip(), "Open Picture");
    // The palette's buttons show the tools' pictures, their names as tool tips.
    ASSERT_TRUE(m.ToolPalette());
    // Only buttons whose object name starts with "SpeedButton" count as tools, and nine are
    // expected. Other buttons in the palette are passed over.
    const QList<QToolButton *> buttons = m.ToolPalette()->findChildren<QToolButton *>();
    int tools = 0;
    for (QToolButton *b : buttons) {
        if (!b->objectName().startsWith("SpeedButton"))
            continue;
        ++tools;
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    EXPECT_EQ(tools, 9);
    // The magic wand's button is found through its "ActionName" property, not its object name, and
    // it must show "Wand" as its tool tip.
    const auto wand = std::find_if(buttons.begin(), buttons.end(), [](QToolButton *b) {
        return b->property("ActionName").toString() == "ActionMouseInteractSelectMagicWand";
    });
    ASSERT_NE(wand, buttons.end());
    EXPECT_EQ((*wand)->toolTip(), "Wand");
}

TEST_F(MainWindowTest, DroppedLocalFilesOpenInOrderWithFullPaths)
{
    MainWindow &m = Main();
    const QString dir = freshDir();
    const QString one = dir + "/one.jpg";
    // The name is the folder plus 1 + 120 + 1 + 150 + 4 = 276 characters, so it is over 260
    // whatever freshDir returns.
    const QString longName = dir + "/" + QString(120, 'a') + "/" + QString(150, 'b') + ".jpg";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(longName).path()));
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(one, "JPEG"));
    ASSERT_TRUE(picture.save(longName, "JPEG"));
    // The events only point to the mime data, so the test deletes it itself after both events. The
    // web address is not a local file and must be skipped, and the two local files open in their
    // drop order.
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(one), QUrl("https://example.com/x.jpg"), QUrl::fromLocalFile(longName)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &drop);
    // Opening happens after the drop event returns, so the test turns the event loop until both
    // pictures are open.
    spinUntil([&] { return OpenedPictures().size() == 2; });
    EXPECT_EQ(OpenedPictures(), QStringList({one, longName}));
    EXPECT_GT(longName.size(), 260);
    delete mime;
    for (QWidget *w : m.findChildren<TFImage *>())
        delete w;
}

// Pictures dropped together with a damaged file and a folder: the drop is over before anything opens
// (no box inside it), the damaged file gets its one error box, the pictures after it open too, and
// the folder is passed over without a window.
TEST_F(MainWindowTest, ADamagedFileOrAFolderInADropSkipsNothingElse)
{
    MainWindow &m = Main();
    ResetOpened();
    Boxes().Reset();
    const QString dir = freshDir();
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir + "/a.jpg"));
    ASSERT_TRUE(picture.save(dir + "/b.png"));
    // The file has a .jpg name, but its content cannot be read as a picture.
    writeFile(dir + "/broken.jpg", QByteArray("\xff\xd8 this is no picture"));
    ASSERT_TRUE(QDir().mkpath(dir + "/folder"));
    // The window count is taken before the drop, so the check afterwards counts only the windows
    // this drop adds.
    const int windowsBefore = m.Workspace()->subWindowList().size();

    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(dir + "/a.jpg"), QUrl::fromLocalFile(dir + "/broken.jpg"),
                   QUrl::fromLocalFile(dir + "/folder"), QUrl::fromLocalFile(dir + "/b.png")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &drop);
    // Inside the drop nothing is opened and no error box is shown. The work runs afterwards from
    // the event loop.
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(OpenedPictures().isEmpty()); // nothing opened inside the drop
    EXPECT_TRUE(Boxes().Errors.isEmpty());
    spinUntil([&] { return OpenedPictures().size() == 2; });
    EXPECT_EQ(OpenedPictures(), QStringList({dir + "/a.jpg", dir + "/b.png"}));
    // The damaged one, between them, got its box.
    ASSERT_EQ(Boxes().Errors.size(), 1);
    EXPECT_TRUE(Boxes().Errors[0].contains("broken.jpg")) << Boxes().Errors[0].toStdString();
    const QList<QMdiSubWindow *> windows = m.Workspace()->subWindowList();
    EXPECT_EQ(windows.size(), windowsBefore + 2); // a.jpg and b.png, no empty window for the folder
    // All sub-windows are closed, and processEvents lets the events queued by the closes run
    // before the mime data is deleted.
    for (QMdiSubWindow *w : windows)
        w->close();
    QCoreApplication::processEvents();
    delete mime;
}

TEST_F(MainWindowTest, RunningInstanceComesToTheFront)
{
    MainWindow &m = Main();
    // The window is minimised from both the normal and the maximised state. The message must give
    // back exactly the state the window had before it was minimised.
    for (const bool maximized : {false, true}) {
        if (maximized)
            m.showMaximized();
        else
            m.showNormal();
        m.showMinimized();
        ASSERT_TRUE(m.isMinimized());
        m.ApplicationEventsMessage();
        EXPECT_FALSE(m.isMinimized()) << maximized;
        EXPECT_EQ(m.isMaximized(), maximized);  // back the way it was
    }
    // The test ends with a normal, hidden window, the state the following tests expect.
    m.showNormal();
    m.hide();
}

// A calling program's request brings the minimised window to the front once it is handled ("WakeMe",
// a request it takes); one refused for numbers its boxes cannot show leaves the window where it is.
TEST_F(MainWindowTest, HandledRequestsBringTheMinimisedWindowToTheFront)
{
    MainWindow &m = Main();
    struct Case
    {
        const char *why;
        QByteArray text;
        bool front;
    };
    // 2147483647 is the largest 32-bit int. The DPI box cannot hold it, so that request is refused
    // and the window stays minimised.
    const Case cases[] = {
        {"WakeMe", "WakeMe", true},
        {"a request without a picture", "CALLER_APP=Cat", true},
        {"a resolution beyond its box", "IMAGE_DPI=2147483647", false},
    };
    for (const Case &c : cases) {
        m.showNormal();
        m.showMinimized();
        ASSERT_TRUE(m.isMinimized()) << c.why;
        const qzl::ipc::Result r =
            SendOverSocket(qzl::ipc::Endpoint::windowClass(QStringLiteral("TFMainQZL")), c.text);
        ASSERT_TRUE(r.delivered()) << c.why << " " << r.error.toStdString();
        EXPECT_EQ(m.isMinimized(), !c.front) << c.why;
    }
    // The requests made Send To visible, and it is hidden again for the tests that follow.
    m.CallingProgramsUnit().SendToAction()->setVisible(false);
    m.showNormal();
    m.hide();
}

TEST_F(MainWindowTest, ExceptionsOfHandlersAreLoggedAndShown)
{
    MainWindow &m = Main();
    const QString log = m.LogFileName();
    // The log file is created before debug mode is switched on, so both the exception and "after"
    // can be written into it.
    m.DebugLog().create(log);
    m.SettingsWindow()->CheckBoxDebug->setChecked(true); // the window is hidden: no box, no new log
    // guarded returns a callable that wraps the lambda, and the trailing () calls it at once. The
    // exception thrown inside is caught, written to the log and recorded as an error box with its
    // message.
    qzl::guarded([] { throw std::runtime_error("boom"); })();
    m.WriteLog("after");
    m.SettingsWindow()->CheckBoxDebug->setChecked(false);
    // With debug mode off, WriteLog writes nothing, so this line must not show up in the file.
    m.WriteLog("not written while debug mode is off");
    m.DebugLog().close();
    const QString text = QString::fromUtf8(readFile(log));
    // Log lines end in "\r\n", and each one carries a prefix that ends in ":".
    EXPECT_TRUE(text.contains(":AppException. Exception=boom\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(":after\r\n"));
    EXPECT_FALSE(text.contains("not written"));
    EXPECT_EQ(Boxes().Errors, QStringList{"boom"});
    EXPECT_EQ(QFileInfo(log).fileName(), "log.txt");
    // The log lives as log.txt in the same folder that dataPath uses.
    EXPECT_EQ(QFileInfo(log).absolutePath(), QFileInfo(qzl::dataPath("x")).absolutePath());
}

// ---- calling programs ------------------------------------------------------------------------------

TEST_F(MainWindowTest, RequestsFillTheRecordCaptionMaskAndPicture)
{
    MainWindow &m = Main();
    // Real pictures: a request whose picture cannot be opened is refused (answer 1) and changes nothing.
    const QString pics = freshDir();
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    ASSERT_TRUE(QDir().mkpath(pics + "/my pics"));
    ASSERT_TRUE(picture.save(pics + "/a.jpg", "JPEG"));
    ASSERT_TRUE(picture.save(pics + "/my pics/c.jpg", "JPEG"));
    const int windowsBefore = int(m.Workspace()->subWindowList().size());
    // The cases run in order, and each refused case (answer 1) must leave the caption, mask and
    // DPI as the previous case left them. The second case therefore still shows "Send to Foo" and
    // DPI 300, and the sixth still shows "caller app" although it names its caller "Root". The
    // third keeps 300 because it has no DPI. The fourth reads " IMAGE_DPI=150" despite the blank
    // before the key. The seventh skips a 0×40 mask. The eighth, "WakeMe" with a trailing NUL, is
    // 7 bytes and not "WakeMe" exactly, so it is a request with no keys, and its caption falls
    // back to "caller app".
    struct Case
    {
        const char *why;
        QByteArray text;
        QString caption;  // of "Send To" afterwards
        QStringList opened;
        QList<QSize> masks;  // the mask the request sets: the mask bar's, stored when missing
        int dpi;             // the DPI box afterwards
        int answer = 0;
    } cases[] = {
        {"a full request",
         "CALLER_APP=Foo,IMAGE_BASEPATH=" + pics.toUtf8() +
             ",IMAGE_FILENAME=a.jpg,MASK_WIDTH=30,MASK_HEIGHT=40,IMAGE_DPI=300",
         "Send to Foo",
         {pics + "/a.jpg"},
         {QSize(30, 40)},
         300},
        {"an unquoted blank splits the base path: C:\\My/b.jpg is no file, so nothing changes",
         "IMAGE_BASEPATH=C:\\My Pictures,IMAGE_FILENAME=b.jpg,MASK_WIDTH=50,MASK_HEIGHT=60,IMAGE_DPI=200",
         "Send to Foo",
         {},
         {},
         300,
         1},
        {"the sister application by name; no DPI keeps the box",
         "QZR=YES,CALLER_APP=Cat",
         "Send to Quarzel Catalogue Manager",
         {},
         {},
         300},
        {"only YES is the sister", "QZR=yes,CALLER_APP=Cat, IMAGE_DPI=150", "Send to Cat", {}, {}, 150},
        {"a quoted base path keeps its blank; no mask leaves the masks alone",
         "\"IMAGE_BASEPATH=" + pics.toUtf8() + "/my pics/\",IMAGE_FILENAME=c.jpg",
         "Send to caller app",
         {pics + "/my pics/c.jpg"},
         {},
         96},  // the picture's own resolution, shown as it loads
        {"an empty base path is the root, where there is no such picture",
         "CALLER_APP=Root,IMAGE_FILENAME=no-such-picture-here.jpg",
         "Send to caller app",
         {},
         {},
         96,
         1},
        {"a zero side leaves the masks alone",
         "CALLER_APP=Foo,MASK_WIDTH=0,MASK_HEIGHT=40",
         "Send to Foo",
         {},
         {},
         96},
        {"WakeMe with a NUL is a request without keys",
         QByteArray("WakeMe\0", 7),
         "Send to caller app",
         {},
         {},
         96},
    };
    for (const Case &c : cases) {
        ResetOpened();
        Boxes().Reset();
        // The mask bar is read before each request. A case that sets no mask must leave it
        // unchanged.
        const QSize barBefore(Named<QSpinBox>(m, "dxBarSpinEditMaskWidth")->value(),
                              Named<QSpinBox>(m, "dxBarSpinEditMaskHeight")->value());
        const qzl::ipc::Result r =
            SendOverSocket(qzl::ipc::Endpoint::windowClass(QStringLiteral("TFMainQZL")), c.text);
        ASSERT_TRUE(r.delivered()) << c.why << " " << r.error.toStdString();
        EXPECT_EQ(r.answer, c.answer) << c.why;
        EXPECT_EQ(m.CallingProgramsUnit().SendToAction()->text(), c.caption) << c.why;
        EXPECT_TRUE(m.CallingProgramsUnit().SendToAction()->isVisible()) << c.why;
        EXPECT_EQ(OpenedPictures(), c.opened) << c.why;
        const QSize bar(Named<QSpinBox>(m, "dxBarSpinEditMaskWidth")->value(),
                        Named<QSpinBox>(m, "dxBarSpinEditMaskHeight")->value());
        EXPECT_EQ(bar, c.masks.isEmpty() ? barBefore : c.masks[0]) << c.why;
        // Each mask a request sets must also be found in the masks table under its width and
        // height.
        for (const QSize &mask : c.masks)
            EXPECT_TRUE(m.CaptureUnit().Masks()->locate("MM_WIDTH;MM_HEIGHT", {mask.width(), mask.height()}))
                << c.why;
        EXPECT_EQ(Named<QSpinBox>(m, "dxBarMaskSpinEditDPI")->value(), c.dpi) << c.why;
        // The operator hears why a picture was not opened, once the caller has its answer.
        spinUntil([&] { return !Boxes().Boxes.isEmpty(); }, c.answer ? 3000 : 0);
        EXPECT_EQ(Boxes().Boxes.size(), c.answer ? 1 : 0) << c.why;
    }
    // Only the first and fifth cases open a picture, so exactly two windows are added.
    // mid(windowsBefore) relies on subWindowList's default creation order to close only those two.
    EXPECT_EQ(int(m.Workspace()->subWindowList().size()), windowsBefore + 2); // a.jpg and c.jpg only
    for (QMdiSubWindow *w : m.Workspace()->subWindowList().mid(windowsBefore))
        w->close();
    // The seventh case had a zero side and changed nothing, so 30×40 from the first case remains.
    EXPECT_EQ(m.CaptureUnit().MaskWidth(), 30); // only the full request set the mask
    EXPECT_EQ(m.CaptureUnit().MaskHeight(), 40);
    // The last request's record addresses the reply: its caller is in the caption ("caller app" above).

    // "WakeMe" exactly only brings the window forward, by class or by handle.
    ResetOpened();
    // The caption is read before the sends, so the test can show that an exact "WakeMe" leaves the
    // request record alone.
    const QString before = m.CallingProgramsUnit().SendToAction()->text();
    int rc = -1;
    EXPECT_EQ(RunQzlSend({"--class", "TFMainQZL", "WakeMe"}, &rc), "0");
    EXPECT_EQ(rc, 0);
    // The same message is sent to the window's native handle instead of its class, and it too must
    // print "0".
    EXPECT_EQ(RunQzlSend({"--handle", QString::number(m.WindowHandle()), "WakeMe"}, &rc), "0");
    EXPECT_EQ(m.CallingProgramsUnit().SendToAction()->text(), before);
    EXPECT_TRUE(OpenedPictures().isEmpty());
}

TEST_F(MainWindowTest, ZoomTimerIsOneShotAfterAMaskRequest)
{
    MainWindow &m = Main();
    auto *timer = m.findChild<QTimer *>("TimerSetZoomForSendTo");
    ASSERT_NE(timer, nullptr);
    // The timer fires once, 750 ms after it is started.
    EXPECT_EQ(timer->interval(), 750);
    EXPECT_TRUE(timer->isSingleShot());
    // A request that carries a mask starts the timer.
    SendOverSocket(qzl::ipc::Endpoint::windowClass("TFMainQZL"),
                   "CALLER_APP=Foo,MASK_WIDTH=10,MASK_HEIGHT=20");
    EXPECT_TRUE(timer->isActive());
    // The zoom takes the mask bar from the chosen mask: a width typed meanwhile goes back to the mask's.
    Named<QSpinBox>(m, "dxBarSpinEditMaskWidth")->setValue(99);
    // When the timer fires, the bar is set from the mask again, so the 99 typed meanwhile becomes
    // 10.
    EXPECT_TRUE(spinUntil([&] { return !timer->isActive(); }, 3000));
    EXPECT_EQ(Named<QSpinBox>(m, "dxBarSpinEditMaskWidth")->value(), 10);
    Named<QSpinBox>(m, "dxBarSpinEditMaskWidth")->setValue(99);
    // Waiting 900 ms, longer than the 750 ms interval, shows that the timer does not fire a second
    // time and the typed 99 stays.
    spinUntil([] { return false; }, 900);
    EXPECT_EQ(Named<QSpinBox>(m, "dxBarSpinEditMaskWidth")->value(), 99);            // once only
    SendOverSocket(qzl::ipc::Endpoint::windowClass("TFMainQZL"), "CALLER_APP=Foo");  // no mask: no timer
    EXPECT_FALSE(timer->isActive());
}

TEST_F(MainWindowTest, ReplyReachesTheCallerByClassOrHandleAndMinimises)
{
    MainWindow &m = Main();
    struct Case
    {
        const char *why;
        QStringList listen;
        QByteArray request;
    } cases[] = {
        {"by class", {"--listen-class", "CallerWin", "--count", "1"}, "HANDLE=0,CALLER_APP=CallerWin"},
        {"by handle", {"--listen-handle", "4242", "--count", "1"}, "HANDLE=4242,CALLER_APP=Other"},
    };
    const QString picture = PictureFile();
    for (const Case &c : cases) {
        m.show();
        SendOverSocket(qzl::ipc::Endpoint::windowClass("TFMainQZL"), c.request);
        // The request comes first and the picture second. Send To replies with the active picture
        // to the caller that the last request recorded.
        ASSERT_NE(m.OpenImageWindow(picture, false), nullptr);
        QProcess caller;
        caller.start(ToolPath("qzl-send"), c.listen);
        ASSERT_TRUE(caller.waitForStarted());
        // The listener's socket appears in the runtime folder as "class.<name>" or "win.<handle>".
        // The test waits for that file before it triggers Send To, so the reply is not sent before
        // anyone is listening.
        const QString socket =
            qzl::runtimeDir().path + (c.listen[0] == "--listen-class" ? "/class.CallerWin" : "/win.4242");
        ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(socket); })) << c.why;
        m.CallingProgramsUnit().SendToAction()->trigger();
        ASSERT_TRUE(spinUntil([&] { return caller.state() == QProcess::NotRunning; })) << c.why;
        const QString reply = QString::fromUtf8(caller.readAllStandardOutput()).trimmed();
        ASSERT_TRUE(reply.startsWith("IMAGE_PATH=")) << c.why << " " << reply.toStdString();
        // "IMAGE_PATH=" is 11 characters long, and mid(11) leaves only the path.
        const QString sent = reply.mid(11);
        // The active picture, as a JPEG in the temporary folder.
        EXPECT_EQ(QImage(sent).size(), QImage(picture).size()) << c.why;
        EXPECT_EQ(QFileInfo(sent).absolutePath() + "/", qzl::tempDir());
        EXPECT_TRUE(QRegularExpression("^\\d{17}(_\\d+)?\\.jpg$").match(QFileInfo(sent).fileName()).hasMatch());
        // A reply that arrives minimises the window and shows no box.
        EXPECT_TRUE(m.isMinimized()) << c.why;
        EXPECT_TRUE(Boxes().Boxes.isEmpty()) << c.why;
        m.showNormal();
        m.hide();
        CloseImageWindows();
    }
}

TEST_F(MainWindowTest, UndeliveredReplyWarnsWithThePathAndKeepsTheWindow)
{
    MainWindow &m = Main();
    m.show();
    const QString log = m.LogFileName();
    m.DebugLog().create(log);
    // blockSignals keeps the checkbox's connected handlers from running while debug mode is
    // switched on for the log.
    m.SettingsWindow()->CheckBoxDebug->blockSignals(true);
    m.SettingsWindow()->CheckBoxDebug->setChecked(true);
    SendOverSocket(qzl::ipc::Endpoint::windowClass("TFMainQZL"), "CALLER_APP=NobodyListens");
    const QString picture = PictureFile();
    ASSERT_NE(m.OpenImageWindow(picture, false), nullptr);
    // The reply files already in the temporary folder are listed first, so the one this send
    // creates can be picked out.
    const QStringList before = ReplyFiles(qzl::tempDir());
    m.CallingProgramsUnit().SendToAction()->trigger();
    const QStringList sent = NewEntries(before, ReplyFiles(qzl::tempDir()));
    ASSERT_EQ(sent.size(), 1);
    const QString path = sent[0];
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_EQ(Boxes().Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Boxes().Boxes[0].Text.contains(path)) << Boxes().Boxes[0].Text.toStdString();
    // When nobody takes the reply, the window stays up and a warning names the picture's path. The
    // file is kept and still holds the whole picture.
    EXPECT_FALSE(m.isMinimized());
    EXPECT_EQ(QImage(path).size(), QImage(picture).size());  // the picture is kept
    CloseImageWindows();
    m.SettingsWindow()->CheckBoxDebug->setChecked(false);
    m.SettingsWindow()->CheckBoxDebug->blockSignals(false);
    m.DebugLog().close();
    EXPECT_TRUE(QString::fromUtf8(readFile(log)).contains("Send To: reply not delivered"));
    m.hide();
}

// A home folder may hold "%s": the warning still names the whole path, with the reason after it.
TEST_F(MainWindowTest, UndeliveredReplyNamesAPathHoldingAPlaceHolderWhole)
{
    MainWindow &m = Main();
    // The old value is saved so it can be put back. The new cache folder contains "%s" in its
    // name, and the temporary folder follows XDG_CACHE_HOME, as the path check below confirms.
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    const QString odd = freshDir() + "/cache%s";
    ASSERT_TRUE(QDir().mkpath(odd));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(odd));
    SendOverSocket(qzl::ipc::Endpoint::windowClass("TFMainQZL"), "CALLER_APP=NobodyListens");
    ASSERT_NE(m.OpenImageWindow(PictureFile(), false), nullptr);
    const QString temp = qzl::tempDir();
    const QStringList before = ReplyFiles(temp);
    m.CallingProgramsUnit().SendToAction()->trigger();
    const QStringList sent = NewEntries(before, ReplyFiles(temp));
    // The environment is put back and the windows are closed before the first ASSERT, so a failing
    // check does not leave them changed for later tests.
    qputenv("XDG_CACHE_HOME", cache);
    CloseImageWindows();
    ASSERT_EQ(sent.size(), 1);
    const QString path = sent[0];
    EXPECT_TRUE(path.startsWith(odd + "/")) << path.toStdString();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    const QString text = Boxes().Boxes[0].Text;
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    // The only "%s" in the warning is the one inside the path, so the path is shown whole.
    EXPECT_EQ(text.count("%s"), 1) << text.toStdString();  // the path's own, nothing left unfilled
}

TEST_F(MainWindowTest, ReplyFilesNeverOverwriteOneAnother)
{
    const QString dir = freshDir();
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 8, 7, 6));
    QStringList names;
    // The same moment is given three times. The first name is the 17-digit stamp alone, and each
    // following one adds "_1", then "_2", so no reply overwrites another.
    for (int i = 0; i < 3; ++i)
        names << QFileInfo(MainCallingPrograms::CreateReplyFile(dir, at)).fileName();
    EXPECT_EQ(names,
              QStringList({"20261213090807006.jpg", "20261213090807006_1.jpg", "20261213090807006_2.jpg"}));
    // A folder that does not exist makes CreateReplyFile throw std::runtime_error.
    EXPECT_THROW(MainCallingPrograms::CreateReplyFile(dir + "/missing", at), std::runtime_error);
}

TEST_F(MainWindowTest, ClosingLetsAConnectedCameraGoBeforeTheLibrariesFinish)
{
    MainWindow &m = Main();
    qzl::TCamRemote &camera = *m.CaptureUnit().CameraHandler();
    // The libraries start with the enumeration, and the simulated camera connects.
    m.CaptureUnit().Sequence().Connect();
    ASSERT_TRUE(m.CaptureUnit().Sequence().SdkStarted()) << "no simulated camera";
    ASSERT_NE(camera.ConnectInfo().CameraFamily, qzl::CameraFamilyNone);
    // Not in release control: only the family says a camera is there.
    ASSERT_FALSE(m.CaptureUnit().Sequence().State().RemoteOpen());
    // FormClose has to let the connected camera go, which leaves its family at none, and it must
    // raise no error along the way.
    m.FormClose();
    EXPECT_EQ(camera.ConnectInfo().CameraFamily, qzl::CameraFamilyNone);
    EXPECT_TRUE(Boxes().Errors.isEmpty());
    // Capture state is cleared so later tests start without a camera.
    m.CaptureUnit().ClearCaptureState();
}

TEST_F(MainWindowTest, PixelColourUnderTheCursorGoesToTheThirdPanel)
{
    MainWindow &m = Main();
    // A plain widget filled with a known colour is a known pixel for ShowPixelColour to read.
    QWidget view;
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(200, 100, 50));
    view.setPalette(palette);
    view.resize(40, 40);
    view.show();
    spinUntil([&] { return view.isVisible(); }, 1000);
    // The pixel at (5, 5) of the widget is written to the third status panel, in PixelColourText's
    // format.
    m.ShowPixelColour(&view, QPoint(5, 5));
    EXPECT_EQ(Named<QLabel>(m, "StatusPanel2")->text(), "R: 200  G: 100  B: 50");
}
