// The capture side used the way an operator uses it: real clicks and keys on the real windows, the
// simulated cameras behind them, and what ends up stored or on screen checked.
#include "tests/workstation/capture/CaptureFixture.h"
#include "tests/workstation/capture/PictureNumber.h"
#include "tests/workstation/Named.h"

#include "camera/CamRemote.h"
#include "catalogue/UMainQZK.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/LcUnit.h"
#include "tests/camera/SimCamControl.h"
#include "platform/data/DataSet.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/ipc/Ipc.h"
#include "tests/support/TestEnv.h"
#include "workstation/CaptureCore.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/DesktopPlacement.h"
#include "foundation/widgets/GuardedApplication.h"
#include "base/Guard.h"
#include "platform/data/Query.h"
#include "workstation/widgets/UCameraParams.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainFloat.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/widgets/USettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <future>

namespace {

QString statusText(MainWindow *m)
{
    return Named<QLabel>(*m, "StatusPanel0")->text();
}

QStringList downloads()
{
    return QDir(qzl::GetTempDir()).entryList({QStringLiteral("QZF*.jpg")}, QDir::Files);
}

// Clicks an item of a main-window menu the way the operator does.
void ClickMenuItem(MainWindow *m, const char *menuName, QAction *item)
{
    QMenu *menu = m->findChild<QMenu *>(QLatin1String(menuName));
    ASSERT_TRUE(menu);
    menu->popup(m->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QRect at = menu->actionGeometry(item);
    ASSERT_TRUE(at.isValid());
    QTest::mouseClick(menu, Qt::LeftButton, {}, at.center());
}

// Double-clicks a grid cell, types the text and confirms it with Return.
void TypeIntoCell(QTableWidget *grid, int row, int column, const QString &text)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    ASSERT_TRUE(cell.isValid()) << row << "," << column;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QWidget *editor = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QLineEdit *edit : grid->findChildren<QLineEdit *>())
            if (edit->isVisible())
                editor = edit;
        return editor != nullptr;
    }));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Types a text key by key; letters without a key of their own come as a keyboard layout sends them.
void TypeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

int MaskRows(MainWindow *m)
{
    return m->CaptureUnit().Masks()->recordCount();
}

} // namespace

// Downloads one picture at the 849 DPI of the 100 x 75 mm row (mask 90 x 50).
class OperatorTest : public CaptureTest
{
protected:
    void SetUp() override
    {
        before = downloads();
        CaptureTest::SetUp();
    }
    // The pictures a test downloaded go with it.
    void TearDown() override
    {
        CaptureTest::TearDown();
        for (const QString &name : NewDownloads())
            QFile::remove(QDir(qzl::GetTempDir()).filePath(name));
    }
    QStringList NewDownloads() const
    {
        QStringList made;
        for (const QString &name : downloads())
            if (!before.contains(name))
                made << name;
        return made;
    }
    QStringList before;

    TFImage *TakeOnePicture()
    {
        StartCamera();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        CalibrateZoom(main, main->CaptureUnit().Panel()->TrackBarZoom->maximum());
        main->CaptureUnit().EnsureMask(90, 50, true);
        EXPECT_EQ(Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->value(), 849);
        EXPECT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
        Named(*main, "ActionCameraGetPicture")->trigger();
        EXPECT_TRUE(spinUntil(
            [&] {
                return main->Active().get() != nullptr &&
                       main->CaptureUnit().Sequence().PicturesToReceive() == 0;
            },
            30000));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        return main->Active().get();
    }

    // Debug mode on, its log in a fresh file (the settings dialog's box set quietly); the file's path.
    QString DebugLogOn()
    {
        const QString log = qzl::test::freshDir() + QStringLiteral("/log.txt");
        main->DebugLog().create(log);
        TFSettings *s = main->SettingsWindow();
        s->CheckBoxDebug->blockSignals(true);
        s->CheckBoxDebug->setChecked(true);
        return log;
    }
    void DebugLogOff()
    {
        TFSettings *s = main->SettingsWindow();
        s->CheckBoxDebug->setChecked(false);
        s->CheckBoxDebug->blockSignals(false);
        main->DebugLog().close();
    }

    // The "Selection Masks" window, shown and active; null when it is missing or does not appear.
    TFMasksQZL *ShowMasksWindow()
    {
        auto *form = qobject_cast<TFMasksQZL *>(main->ToolWindowOf(MainSite::ToolWindow::Masks));
        if (!form)
            return nullptr;
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowExposed(form) ? form : nullptr;
    }
};

TEST_F(OperatorTest, ExitAsksForEveryModifiedPictureAndCancelKeepsTheProgramOpen)
{
    // Shown, as the operator sees it: with the tool palette.
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QPointer<QWidget> palette = main->ToolWindowOf(MainSite::ToolWindow::Palette);
    ASSERT_TRUE(palette);
    ASSERT_TRUE(spinUntil([&] { return palette->isVisible(); }));
    TFImage *shot = TakeOnePicture();
    ASSERT_TRUE(shot);
    EXPECT_EQ(statusText(main), QStringLiteral("Idle")); // not left at "Receiving the picture to disc"
    shot->Modified = true;
    QPointer<TFImage> picture = shot;
    const QStringList files = NewDownloads();
    ASSERT_EQ(files.size(), 1);

    QStringList asked;
    ws::SetMessageAnswerer([&](const ws::MessageRequest &r) {
        asked << r.Text;
        return (r.Buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : r.Default;
    });
    ClickMenuItem(main, "dxBarSubItemFile", Named(*main, "ActionFileExit"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save changes to the document Untitled-1 before closing?")});
    // Cancel: the program, the camera, the tool palette and the picture with its file stay.
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(palette->isVisible());
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->isHidden());
    EXPECT_EQ(NewDownloads(), files);

    // No: the picture goes without being saved and the program closes.
    asked.clear();
    ws::SetMessageAnswerer([&](const ws::MessageRequest &r) {
        asked << r.Text;
        return (r.Buttons & QMessageBox::No) ? QMessageBox::No : r.Default;
    });
    ClickMenuItem(main, "dxBarSubItemFile", Named(*main, "ActionFileExit"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(main->CaptureUnit().Sequence().State().RemoteOpen());
    EXPECT_TRUE(spinUntil([&] { return picture.isNull(); }));
    // The palette goes with the main window.
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(palette && palette->isVisible());
}

namespace {

struct CloseCase
{
    const char *label;
    QMessageBox::StandardButton answer; // Cancel is "Wait", Ok "Leave them on the camera"
    int received;                       // pictures that reach a window
    int leftOnCamera;                   // and those the camera keeps
};

// Waiting, every picture arrives and the program then closes by itself; left on the camera, the
// program closes at once and the camera keeps them.
const CloseCase kCloseCases[] = {
    {"wait", QMessageBox::Cancel, 3, 0},
    {"leave them on the camera", QMessageBox::Ok, 0, 3},
};

class CloseUnderWayTest : public OperatorTest, public ::testing::WithParamInterface<CloseCase>
{
};

std::string closeCaseName(const ::testing::TestParamInfo<CloseCase> &info)
{
    std::string n;
    for (const char *p = info.param.label; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

} // namespace

// Get Picture three times and Exit at once: before anything closes, the question names the pictures
// the camera took that have not reached a window yet, and the answer decides what becomes of them.
TEST_P(CloseUnderWayTest, ExitRightAfterThreeShotsAsksAboutThePicturesOnTheirWay)
{
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    StartCamera();
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().RemoteOpen()) << errors.join(QLatin1Char('\n')).toStdString();
    QAction *getPicture = Named(*main, "ActionCameraGetPicture");
    ASSERT_TRUE(spinUntil([&] { return getPicture->isEnabled(); }));
    // The question about the pictures on their way; the pictures that arrived go unsaved.
    QList<ws::MessageRequest> asked;
    ws::SetMessageAnswerer([&](const ws::MessageRequest &r) {
        if (r.ButtonCaptions.isEmpty())
            return (r.Buttons & QMessageBox::No) ? QMessageBox::No : r.Default;
        asked << r;
        return GetParam().answer;
    });
    // Three clicks and Exit, with no time between them for the pictures to arrive.
    for (int shot = 0; shot < 3; ++shot) {
        TFMainFloat *panel = main->CaptureUnit().Panel();
        if (panel && panel->isVisible() && panel->cxButtonGetPicture->isEnabled())
            QTest::mouseClick(panel->cxButtonGetPicture, Qt::LeftButton);
        else
            getPicture->trigger();
    }
    Named(*main, "ActionFileExit")->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, QStringLiteral("3 pictures taken are not yet received."));
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(asked[0].Default, QMessageBox::Cancel) << "waiting is what Enter and Escape do";
    EXPECT_EQ(asked[0].ButtonCaptions.value(QMessageBox::Cancel), QStringLiteral("Wait"));
    EXPECT_EQ(asked[0].ButtonCaptions.value(QMessageBox::Ok), QStringLiteral("Leave them on the camera"));

    ASSERT_TRUE(spinUntil([&] { return !main->isVisible(); }, 30000))
        << "the program closes; still to receive " << main->CaptureUnit().Sequence().PicturesToReceive()
        << ", left on the camera " << main->CaptureUnit().Sequence().PicturesLeftOnCamera()
        << ", not yet announced " << main->CaptureUnit().Sequence().ReleasesInFlight();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    QList<int> numbers;
    for (const QString &name : NewDownloads())
        numbers << PictureNumber(QImage(QDir(qzl::GetTempDir()).filePath(name)));
    std::sort(numbers.begin(), numbers.end());
    QList<int> expected;
    for (int n = 1; n <= GetParam().received; ++n)
        expected << n;
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(qzl::test::SimCamControl::get().PendingItems(0), GetParam().leftOnCamera);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseUnderWayTest, ::testing::ValuesIn(kCloseCases), closeCaseName);

// With several changed pictures the question of each also offers "No to All": the first question
// answered so closes them all unsaved; Cancel on a later one keeps that one and the program.
TEST_F(OperatorTest, ExitWithManyChangedPicturesOffersNoToAll)
{
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    auto openChanged = [this](int count) {
        QList<QPointer<TFImage>> pictures;
        for (int i = 0; i < count; ++i) {
            auto *image = static_cast<TFImage *>(main->OpenImageWindow(QString(), false));
            image->Modified = true;
            pictures << image;
        }
        return pictures;
    };
    QList<QPointer<TFImage>> pictures = openChanged(4);
    QList<ws::MessageRequest> asked;
    // No, then Cancel: the first picture goes, Cancel keeps the others and the program.
    QList<QMessageBox::StandardButton> answers{QMessageBox::No, QMessageBox::Cancel};
    ws::SetMessageAnswerer([&](const ws::MessageRequest &r) {
        asked << r;
        return answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
    });
    ClickMenuItem(main, "dxBarSubItemFile", Named(*main, "ActionFileExit"));
    ASSERT_EQ(asked.size(), 2);
    for (const ws::MessageRequest &r : asked)
        EXPECT_EQ(r.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll | QMessageBox::Cancel);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(spinUntil([&] { return std::count(pictures.begin(), pictures.end(), nullptr) == 1; }));

    // No to All on the first question: one question for the three left, all go unsaved, the program ends.
    asked.clear();
    answers = {QMessageBox::NoToAll};
    ClickMenuItem(main, "dxBarSubItemFile", Named(*main, "ActionFileExit"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(spinUntil([&] { return std::count(pictures.begin(), pictures.end(), nullptr) == 4; }));
    EXPECT_FALSE(main->isVisible());
}

// A single changed picture is asked about without "No to All".
TEST_F(OperatorTest, ExitWithOneChangedPictureAsksWithoutNoToAll)
{
    auto *image = static_cast<TFImage *>(main->OpenImageWindow(QString(), false));
    image->Modified = true;
    QList<ws::MessageRequest> asked;
    ws::SetMessageAnswerer([&](const ws::MessageRequest &r) {
        asked << r;
        return QMessageBox::No;
    });
    Named(*main, "ActionFileExit")->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

TEST_F(OperatorTest, PicturesGoWhileTheMainWindowIsStillWhole)
{
    // A picture left open when the main window is freed writes into it on its way out; by then the
    // main window must still be one.
    QWidget *window = main->OpenImageWindow(QString(), false);
    ASSERT_TRUE(window);
    static_cast<TFImage *>(window)->Modified = true;
    bool mainWasWhole = false;
    MainWindow *frame = main;
    QObject::connect(window, &QObject::destroyed, [&] {
        mainWasWhole = qstrcmp(static_cast<QObject *>(frame)->metaObject()->className(), "TFMainQZL") == 0;
    });
    delete main;
    main = nullptr;
    EXPECT_TRUE(mainWasWhole);
}

TEST_F(OperatorTest, MaskSelectionsAlwaysLieWithinThePicture)
{
    TFImage *image = TakeOnePicture();
    ASSERT_TRUE(image);
    qzl::imaging::PictureDocument &doc = *image->Document;
    ASSERT_EQ(QSize(doc.width(), doc.height()), QSize(640, 480));
    ASSERT_EQ(doc.viewDpiX(), 849);

    auto typeInto = [&](QSpinBox *box, int value) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
        QTest::keyClick(box, Qt::Key_Return);
    };
    auto expectMask = [&](const char *why, int widthMm, int heightMm) {
        const QSize picture(doc.width(), doc.height());
        const QRect selection = doc.selection().boundingRect();
        const QSize wanted(int(std::min<qint64>(qzl::MmToPixels(doc.viewDpiX(), widthMm), picture.width())),
                           int(std::min<qint64>(qzl::MmToPixels(doc.viewDpiY(), heightMm), picture.height())));
        EXPECT_TRUE(QRect(QPoint(0, 0), picture).contains(selection)) << why;
        EXPECT_EQ(selection.size(), wanted) << why;
    };

    // Chosen as a calling program's request chooses it: found or added, then the zoom from it.
    auto choose = [&](int widthMm, int heightMm) {
        main->CaptureUnit().EnsureMask(widthMm, heightMm, true);
        main->CaptureUnit().ZoomFromMask();
    };

    // The picture is 19 x 14 mm at 849 DPI. The download laid the 90 x 50 mask, larger than it.
    expectMask("a mask larger than the picture", 90, 50);
    // The next, smaller one lands on the picture.
    choose(10, 10);
    expectMask("a smaller mask after a larger one", 10, 10);
    // Typed into the bars' boxes.
    typeInto(Named<QSpinBox>(*main, "dxBarSpinEditMaskWidth"), 12);
    typeInto(Named<QSpinBox>(*main, "dxBarSpinEditMaskHeight"), 8);
    expectMask("typed into the boxes", 12, 8);
    // Reset lays the current mask again, also after one that was too large.
    choose(90, 90);
    expectMask("larger both ways", 90, 90);
    choose(10, 10);
    typeInto(Named<QSpinBox>(*main, "dxBarSpinEditMaskWidth"), 90);
    Named(*main, "ActionMaskReset")->trigger();
    expectMask("after Reset", 10, 10);
    // The picture turned upright.
    Named(*main, "ActionImageRotCW")->trigger();
    ASSERT_EQ(doc.width(), 480);
    choose(15, 10);
    expectMask("on the turned picture", 15, 10);
    Named(*main, "ActionMaskReset")->trigger();
    expectMask("on the turned picture after Reset", 15, 10);

    // A calling program's mask after boxes larger than the picture.
    typeInto(Named<QSpinBox>(*main, "dxBarSpinEditMaskWidth"), 90);
    typeInto(Named<QSpinBox>(*main, "dxBarSpinEditMaskHeight"), 90);
    expectMask("typed larger than the picture", 90, 90);
    const QString folder = qzl::runtimeDir().path;
    auto sent = std::async(std::launch::async, [=] {
        return qzl::ipc::send(folder, qzl::ipc::Endpoint::windowClass(QStringLiteral("TFMainQZL")),
                              QByteArrayLiteral("CALLER_APP=Foo,MASK_WIDTH=12,MASK_HEIGHT=8"));
    });
    ASSERT_TRUE(spinUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(sent.get().delivered());
    expectMask("from a calling program", 12, 8);
}

TEST_F(OperatorTest, ShowPreviewAfterAShotTakesUpTheRunningLiveView)
{
    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(TakeOnePicture());
    // The older PowerShot needs live view off while shooting: the panel was hidden for the shot.
    ASSERT_TRUE(main->CaptureUnit().Sequence().State().Capabilities().ReqViewfinderOffWhenShooting);
    EXPECT_FALSE(panel->isVisible());
    panel->Image->clear();
    Named(*main, "ActionCameraViewFinder")->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    EXPECT_TRUE(spinUntil([&] { return !panel->Image->pixmap().isNull(); }));
    // Output changes reach the camera again.
    panel->ComboBoxViewFinderMode->setCurrentIndex(0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The panel does not stay above every window: the program's own boxes show over it.
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    // The zoom's arrow keys move the handle their way: up towards "Far" (smaller positions).
    panel->TrackBarZoom->setValue(2);
    QTest::keyClick(panel->TrackBarZoom, Qt::Key_Up);
    EXPECT_EQ(panel->TrackBarZoom->value(), 1);
    QTest::keyClick(panel->TrackBarZoom, Qt::Key_Down);
    EXPECT_EQ(panel->TrackBarZoom->value(), 2);
}

TEST_F(OperatorTest, ThePreviewPanelOpensWhollyOnTheScreen)
{
    // A first start, without stored places: the panel, zoom slider included, is within reach.
    StartCamera();
    TFMainFloat *panel = main->CaptureUnit().Panel();
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect screen = panel->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(panel->geometry())) << panel->geometry().x() << "," << panel->geometry().width()
                                                    << " on " << screen.width();
    const QRect slider(panel->TrackBarZoom->mapToGlobal(QPoint(0, 0)), panel->TrackBarZoom->size());
    EXPECT_TRUE(screen.contains(slider));
}

TEST_F(OperatorTest, TheMasksGridPostsARowWhenLeftAndRefusesSidesOfZero)
{
    StartCamera();
    TFMasksQZL *form = ShowMasksWindow();
    ASSERT_TRUE(form);
    TDataSetGrid *grid = form->cxGridMasks;
    const int before = MaskRows(main);
    const int newRow = grid->rowCount() - 1;

    // Typing a name stores nothing yet, and no box appears.
    TypeIntoCell(grid, newRow, 0, QStringLiteral("Ring"));
    EXPECT_EQ(MaskRows(main), before);
    TypeIntoCell(grid, newRow, 1, QStringLiteral("50"));
    EXPECT_EQ(MaskRows(main), before);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // Leaving the row without a height: refused with a message, what was typed stays in the row.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral("A mask needs a width and a height above 0 mm.")});
    EXPECT_EQ(MaskRows(main), before);
    EXPECT_EQ(grid->item(grid->rowCount() - 1, 0)->text(), QStringLiteral("Ring"));
    EXPECT_TRUE(grid->HasPendingRow());

    // A height of 0 is refused too; 30 completes the row, which posts when it is left.
    errors.clear();
    TypeIntoCell(grid, grid->rowCount() - 1, 2, QStringLiteral("0"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(MaskRows(main), before);
    errors.clear();
    TypeIntoCell(grid, grid->rowCount() - 1, 2, QStringLiteral("30"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    ASSERT_TRUE(spinUntil([&] { return MaskRows(main) == before + 1; }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(grid->HasPendingRow());

    // Stored in the catalogue as typed, and the next start of the camera shows no box.
    qzl::data::Query stored(main->Catalogue()->IBDatabase);
    stored.setSql(QStringLiteral("select MM_WIDTH, MM_HEIGHT from MASKS where DESCR = 'Ring'"));
    stored.open();
    ASSERT_EQ(stored.recordCount(), 1);
    EXPECT_EQ(stored.rowValue(0, 0).toInt(), 50);
    EXPECT_EQ(stored.rowValue(0, 1).toInt(), 30);
    Named(*main, "ActionCameraConnect")->trigger();
    StartCamera();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// Delete in "Selection Masks" asks first: No keeps the row, Yes deletes an unused mask and a mask a
// model uses stays, with a message naming the model. The window's navigator moves the grid's row.
TEST_F(OperatorTest, TheMasksGridAsksBeforeDeletingAndKeepsAMaskInUse)
{
    StartCamera();
    TFMasksQZL *form = ShowMasksWindow();
    ASSERT_TRUE(form);
    TDataSetGrid *grid = form->cxGridMasks;
    qzl::data::DataSet &masks = *main->CaptureUnit().Masks();
    qzl::data::Database &db = main->Catalogue()->IBDatabase;
    const auto stored = [&](const QString &descr) {
        qzl::data::Query q(db);
        q.setSql(QStringLiteral("select count(*) from MASKS where DESCR = :D"));
        q.setParam(QStringLiteral("D"), descr);
        q.open();
        return q.rowValue(0, 0).toInt();
    };
    // Two masks of the test's own: one a model uses, one unused.
    for (const QString &descr : {QStringLiteral("Used"), QStringLiteral("Spare")}) {
        masks.append();
        masks.setField(QStringLiteral("DESCR"), descr);
        masks.setField(QStringLiteral("MM_WIDTH"), 5);
        masks.setField(QStringLiteral("MM_HEIGHT"), 5);
        masks.post();
    }
    ASSERT_TRUE(masks.locate(QStringLiteral("DESCR"), {QStringLiteral("Used")}));
    {
        qzl::data::Sql s(db);
        s.setSql(QStringLiteral("insert into MODELS (ID, MODEL, ID_MASK) values (0, 'USED01', :M)"));
        s.setParam(QStringLiteral("M"), masks.value(QStringLiteral("ID")));
        s.execute();
    }
    QList<ws::MessageRequest> asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    ws::SetMessageAnswerer([&](const ws::MessageRequest &r) {
        asked << r;
        return answer;
    });
    const auto pressDeleteOn = [&](const QString &descr) {
        ASSERT_TRUE(masks.locate(QStringLiteral("DESCR"), {descr}));
        const QRect cell = grid->visualRect(grid->model()->index(masks.recNo() - 1, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(grid, Qt::Key_Delete);
    };

    pressDeleteOn(QStringLiteral("Spare"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, QStringLiteral("Delete record?"));
    EXPECT_EQ(stored(QStringLiteral("Spare")), 1);

    answer = QMessageBox::Yes;
    pressDeleteOn(QStringLiteral("Spare"));
    EXPECT_EQ(stored(QStringLiteral("Spare")), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    pressDeleteOn(QStringLiteral("Used"));
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("USED01"))) << errors[0].toStdString();
    EXPECT_EQ(stored(QStringLiteral("Used")), 1);
    EXPECT_EQ(asked.size(), 3);

    // The navigator: Last and First move the dataset, and the grid follows.
    auto *last = form->findChild<QToolButton *>(QStringLiteral("nbLast"));
    auto *first = form->findChild<QToolButton *>(QStringLiteral("nbFirst"));
    ASSERT_TRUE(last && first);
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(masks.recNo(), masks.recordCount());
    EXPECT_EQ(grid->currentRow(), masks.recordCount() - 1);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(masks.recNo(), 1);
    EXPECT_EQ(grid->currentRow(), 0);
    ws::SetMessageAnswerer({});
}

// A double click on a row of the masks or the calibration window lays the current mask again, as
// "Reset" does, over a size typed into the bar.
TEST_F(OperatorTest, DoubleClickInTheMasksOrCalibrationGridLaysTheMaskAgain)
{
    TFImage *image = TakeOnePicture();
    ASSERT_TRUE(image);
    const qzl::imaging::PictureDocument &doc = *image->Document;
    main->CaptureUnit().EnsureMask(4, 4, true);
    main->CaptureUnit().ZoomFromMask();
    // The selection's width for a mask this wide, as the picture's resolution shows it.
    auto pixels = [&](int mm) { return int(std::min<qint64>(qzl::MmToPixels(doc.viewDpiX(), mm), doc.width())); };
    ASSERT_EQ(doc.selection().boundingRect().width(), pixels(4));
    ASSERT_LT(pixels(6), doc.width());
    auto *width = Named<QSpinBox>(*main, "dxBarSpinEditMaskWidth");
    for (const auto window : {MainSite::ToolWindow::Masks, MainSite::ToolWindow::Calibration}) {
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("6"));
        QTest::keyClick(width, Qt::Key_Return);
        ASSERT_EQ(doc.selection().boundingRect().width(), pixels(6));
        QWidget *form = main->ToolWindowOf(window);
        ASSERT_TRUE(form);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        TDataSetGrid *grid = form->findChild<TDataSetGrid *>();
        ASSERT_TRUE(grid);
        const int row = std::max(grid->currentRow(), 0);
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(doc.selection().boundingRect().width(), pixels(4)) << int(window);
        if (QWidget *editor = QApplication::focusWidget(); editor && grid->isAncestorOf(editor))
            QTest::keyClick(editor, Qt::Key_Escape);
        form->hide();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A row started with "+": Tab moves from cell to cell without posting the half-filled row.
TEST_F(OperatorTest, TabInARowStartedWithPlusPostsNothing)
{
    StartCamera();
    TFMasksQZL *form = ShowMasksWindow();
    ASSERT_TRUE(form);
    TDataSetGrid *grid = form->cxGridMasks;
    qzl::data::DataSet &masks = *main->CaptureUnit().Masks();
    auto *plus = form->findChild<QToolButton *>(QStringLiteral("nbInsert"));
    ASSERT_TRUE(plus);
    QTest::mouseClick(plus, Qt::LeftButton);
    ASSERT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    const int row = grid->InsertedRow();
    ASSERT_GE(row, 0);

    // Name, Tab, width, Tab: still one row being inserted, nothing stored, no message.
    const QRect nameCell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, nameCell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, nameCell.center());
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    TypeText(QApplication::focusWidget(), QStringLiteral("Tiara"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), row);
    EXPECT_EQ(grid->currentColumn(), 1);
    // Tab opened the width cell's editor.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    TypeText(QApplication::focusWidget(), QStringLiteral("60"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    EXPECT_EQ(grid->item(row, 0)->text(), QStringLiteral("Tiara"));
}

// A camera model's default calibration rows are stored all or none: a post that fails on the way (a
// full disk) leaves none, so that the next start of the camera makes them all again.
TEST_F(OperatorTest, DefaultCalibrationRowsAreStoredAllOrNone)
{
    MainCapture &capture = main->CaptureUnit();
    qzl::data::DataSet &cameras = *capture.CalibrationRows();
    auto stored = [&] {
        qzl::data::Query q(main->Catalogue()->IBDatabase);
        q.setSql(QStringLiteral("select count(*) as N from CAMERAS where CAMERA_NAME = 'Probe Cam'"));
        q.open();
        return q.value(QStringLiteral("N")).toInt();
    };
    cameras.close();
    cameras.setParam(QStringLiteral("CAMERA_NAME"), QStringLiteral("Probe Cam"));
    cameras.open();
    int posts = 0;
    cameras.beforePost = [&posts] {
        if (++posts == 3)
            throw std::runtime_error("I/O error during \"write\" operation: No space left on device");
        return true;
    };
    EXPECT_THROW(capture.InsertDefaultCalibration(QStringLiteral("Probe Cam"), 4000), std::exception);
    cameras.beforePost = nullptr;
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(cameras.active());

    capture.InsertDefaultCalibration(QStringLiteral("Probe Cam"), 4000);
    EXPECT_GT(stored(), 2);
    EXPECT_EQ(cameras.recordCount(), stored());
}

// "+", the name, Tab, the width, Tab, the height still in its cell editor, then the navigator's Post:
// the height being typed is part of the row that posts, as it shows. Typed without a double click (the
// first key opens the cell's editor), the name and Tab alone never post the row or lose it.
TEST_F(OperatorTest, PostTakesTheCellBeingEdited)
{
    StartCamera();
    TFMasksQZL *form = ShowMasksWindow();
    ASSERT_TRUE(form);
    TDataSetGrid *grid = form->cxGridMasks;
    qzl::data::DataSet &masks = *main->CaptureUnit().Masks();
    const int before = MaskRows(main);
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("nbInsert")), Qt::LeftButton);
    ASSERT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    const int row = grid->InsertedRow();
    ASSERT_GE(row, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 0)).center());
    QTest::keyClick(QApplication::focusWidget(), 'T'); // the first key opens the cell's editor
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    TypeText(QApplication::focusWidget(), QStringLiteral("iara"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    EXPECT_EQ(grid->InsertedRow(), row);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    TypeText(QApplication::focusWidget(), QStringLiteral("33"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    TypeText(QApplication::focusWidget(), QStringLiteral("44"));
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("nbPost")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(masks.state(), qzl::data::DataSetState::Browse);
    EXPECT_EQ(MaskRows(main), before + 1);
    qzl::data::Query tiara(main->Catalogue()->IBDatabase);
    tiara.setSql(
        QStringLiteral("select DESCR || ':' || MM_WIDTH || 'x' || MM_HEIGHT as S from MASKS where ID = "
                       "(select max(ID) from MASKS)"));
    tiara.open();
    EXPECT_EQ(tiara.value(QStringLiteral("S")).toString(), QStringLiteral("Tiara:33x44"));
}

// The name typed first into a new row goes into the name's column, whatever cell was current before:
// "+" after a click on another row's height, then the name and Tab, is a row being filled, not a height
// refused with a message. A new-item row left half-filled by Tab from its last cell is refused, and stays
// the current row with what was typed, in view to be completed.
TEST_F(OperatorTest, ANewRowStartsAtItsNameAndARefusedOneStaysInView)
{
    StartCamera();
    TFMasksQZL *form = ShowMasksWindow();
    ASSERT_TRUE(form);
    TDataSetGrid *grid = form->cxGridMasks;
    qzl::data::DataSet &masks = *main->CaptureUnit().Masks();
    auto click = [&](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
    };
    auto editor = [] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); };
    click(1, 2);
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("nbInsert")), Qt::LeftButton);
    const int row = grid->InsertedRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->currentRow(), row);
    EXPECT_EQ(grid->currentColumn(), 0);
    QTest::keyClick(QApplication::focusWidget(), 'T'); // the first key opens the cell's editor
    ASSERT_TRUE(spinUntil([&] { return editor() != nullptr; }));
    TypeText(editor(), QStringLiteral("iara"));
    QTest::keyClick(editor(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    EXPECT_EQ(masks.fieldByName(QStringLiteral("DESCR")).asString(), QStringLiteral("Tiara"));
    EXPECT_TRUE(masks.fieldByName(QStringLiteral("MM_HEIGHT")).isNull());
    if (QWidget *e = editor())
        QTest::keyClick(e, Qt::Key_Escape);
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("nbCancel")), Qt::LeftButton);
    ASSERT_EQ(masks.state(), qzl::data::DataSetState::Browse);

    // The new-item row, typed into its last cell and left with Tab.
    const int newRow = grid->rowCount() - 1;
    TypeIntoCell(grid, newRow, 0, QStringLiteral("Broche"));
    click(newRow, 2);
    QTest::keyClick(QApplication::focusWidget(), '7');
    ASSERT_TRUE(spinUntil([&] { return editor() != nullptr; }));
    QTest::keyClick(editor(), Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral("A mask needs a width and a height above 0 mm.")});
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->currentRow(), grid->rowCount() - 1);
    EXPECT_TRUE(grid->HasPendingRow());
    EXPECT_EQ(grid->item(grid->rowCount() - 1, 0)->text(), QStringLiteral("Broche"));
    EXPECT_EQ(grid->item(grid->rowCount() - 1, 2)->text(), QStringLiteral("7"));
}

// A row started with "+" and left half-filled (a click on another row) is refused with the message,
// shown in front of the masks window; the row stays, name and width included, to be completed, and
// then posts when it is left.
TEST_F(OperatorTest, AHalfFilledRowStartedWithPlusIsRefusedAndStaysToBeCompleted)
{
    StartCamera();
    TFMasksQZL *form = ShowMasksWindow();
    ASSERT_TRUE(form);
    TDataSetGrid *grid = form->cxGridMasks;
    qzl::data::DataSet &masks = *main->CaptureUnit().Masks();
    const int before = MaskRows(main);
    ASSERT_GE(before, 2);
    auto *plus = form->findChild<QToolButton *>(QStringLiteral("nbInsert"));
    ASSERT_TRUE(plus);
    QTest::mouseClick(plus, Qt::LeftButton);
    const int row = grid->InsertedRow();
    ASSERT_GE(row, 0);
    const int other = row == 0 ? 1 : 0;
    const auto clickRow = [&](int r) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(r, 0)).center());
    };
    TypeIntoCell(grid, row, 0, QStringLiteral("Tiara"));
    TypeIntoCell(grid, row, 1, QStringLiteral("60"));

    // The box the operator gets: the program's own error box, in front of the masks window.
    QString boxText;
    bool boxOverMasks = false;
    bool masksStillOnTop = true;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        watch.stop();
        boxText = box->text();
        boxOverMasks = box->parentWidget() && box->parentWidget()->window() == form;
        masksStillOnTop = ws::staysOnTop(form);
        QTest::keyClick(box, Qt::Key_Return);
    });
    watch.start();
    const qzl::ErrorPresenter recorder = qzl::setErrorPresenter({});
    qzl::installMessageBoxPresenter();
    clickRow(other);
    ASSERT_TRUE(spinUntil([&] { return !boxText.isEmpty(); }));
    qzl::setErrorPresenter(recorder);
    EXPECT_EQ(boxText, QStringLiteral("A mask needs a width and a height above 0 mm."));
    EXPECT_TRUE(boxOverMasks);
    EXPECT_FALSE(masksStillOnTop);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ws::staysOnTop(form)) << "on top again once the box is answered";

    // Refused: nothing stored, the row with what was typed still there and current.
    EXPECT_EQ(MaskRows(main), before + 1); // the row being inserted
    EXPECT_EQ(masks.state(), qzl::data::DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), row);
    EXPECT_EQ(grid->item(row, 0)->text(), QStringLiteral("Tiara"));
    EXPECT_EQ(grid->item(row, 1)->text(), QStringLiteral("60"));
    qzl::data::Query tiara(main->Catalogue()->IBDatabase);
    tiara.setSql(QStringLiteral("select MM_WIDTH, MM_HEIGHT from MASKS where DESCR = 'Tiara'"));
    tiara.open();
    EXPECT_EQ(tiara.recordCount(), 0);

    // Completed and left: stored as typed.
    TypeIntoCell(grid, row, 2, QStringLiteral("40"));
    clickRow(other);
    ASSERT_TRUE(spinUntil([&] { return masks.state() == qzl::data::DataSetState::Browse; }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    qzl::data::Query stored(main->Catalogue()->IBDatabase);
    stored.setSql(QStringLiteral("select MM_WIDTH, MM_HEIGHT from MASKS where DESCR = 'Tiara'"));
    stored.open();
    ASSERT_EQ(stored.recordCount(), 1);
    EXPECT_EQ(stored.rowValue(0, 0).toInt(), 60);
    EXPECT_EQ(stored.rowValue(0, 1).toInt(), 40);
}

TEST_F(OperatorTest, TheCalibrationWindowShowsTheDpiOfEveryRow)
{
    StartCamera();
    auto *calibration = qobject_cast<TFCameraParams *>(main->ToolWindowOf(MainSite::ToolWindow::Calibration));
    ASSERT_TRUE(calibration);
    TDataSetGrid *grid = calibration->cxGridCameras;
    const QList<int> widths = CameraColumn("CAMERA_VIEW_WIDTH_MM");
    ASSERT_EQ(widths.size(), 12);
    const int dpiColumn = grid->columnCount() - 1;
    for (int r = 0; r < widths.size(); ++r)
        EXPECT_EQ(grid->item(r, dpiColumn)->text(), QString::number(capture::CameraDpi(3344, widths[r])))
            << "row " << r;
}

TEST_F(OperatorTest, TheDpiBoxStartsAtAResolutionAndAScanBeforeAnyCameraUsesIt)
{
    EXPECT_EQ(Named<QSpinBox>(*main, "dxBarMaskSpinEditDPI")->value(), 300);
    // The scanner list arrives from a worker thread after the start.
    ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionScannerAcquire")->isEnabled(); }));
    Named(*main, "ActionScannerShowScanDialog")->trigger(); // no settings dialog
    ASSERT_FALSE(Named(*main, "ActionScannerShowScanDialog")->isChecked());
    Named(*main, "ActionScannerAcquire")->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->Active().get());
    const qzl::imaging::PictureDocument &doc = *main->Active().get()->Document;
    EXPECT_EQ(doc.viewDpiX(), 300);
    EXPECT_GT(doc.width(), 100);
    EXPECT_GT(doc.height(), 100);
    EXPECT_EQ(statusText(main), QStringLiteral("Idle"));
}

TEST_F(OperatorTest, KelvinChosenByHandCanBeTypedAndABadValueKeepsLiveView)
{
    // Every value is offered, the Kelvin white balance among them.
    main->SettingsWindow()->CheckBoxOnlySupportedParam->setChecked(false);
    StartCamera();
    TFSettings *s = main->SettingsWindow();
    QComboBox *whiteBalance = s->ParamCombos[7];
    const int kelvin = whiteBalance->findText(QStringLiteral("Kelvin"));
    ASSERT_GE(kelvin, 0) << "the simulated camera offers the Kelvin white balance";
    s->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    whiteBalance->setCurrentIndex(kelvin == 0 ? 1 : 0);
    EXPECT_FALSE(s->EditWhiteBalanceKelvin->isEnabled());
    // Chosen with the keyboard, as an operator does.
    whiteBalance->setFocus();
    while (whiteBalance->currentIndex() < kelvin)
        QTest::keyClick(whiteBalance, Qt::Key_Down);
    while (whiteBalance->currentIndex() > kelvin)
        QTest::keyClick(whiteBalance, Qt::Key_Up);
    ASSERT_EQ(whiteBalance->currentText(), QStringLiteral("Kelvin"));
    EXPECT_TRUE(s->EditWhiteBalanceKelvin->isEnabled());

    ASSERT_TRUE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    s->EditWhiteBalanceKelvin->clear();
    QTest::keyClicks(s->EditWhiteBalanceKelvin, QStringLiteral("warm"));
    ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraSetCfg")->isEnabled(); }));
    Named(*main, "ActionCameraSetCfg")->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("warm")));
    EXPECT_TRUE(main->CaptureUnit().Sequence().State().ViewfinderActive());
    EXPECT_TRUE(main->CaptureUnit().CameraHandler()->ViewfinderOn());

    errors.clear();
    s->EditWhiteBalanceKelvin->clear();
    QTest::keyClicks(s->EditWhiteBalanceKelvin, QStringLiteral("5200"));
    Named(*main, "ActionCameraSetCfg")->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    s->hide();
}

TEST_F(OperatorTest, AProfileNameIsNoLongerThanTheCatalogueKeeps)
{
    StartCamera();
    TFSettings *s = main->SettingsWindow();
    s->AskNewProfileName = nullptr;
    s->ComboBoxProfilesList->setCurrentIndex(0);
    const QString typed(60, QLatin1Char('p'));
    QTimer::singleShot(0, [&] {
        spinUntil([] { return QApplication::activeModalWidget() != nullptr; });
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        QLineEdit *edit = dialog->findChild<QLineEdit *>();
        ASSERT_TRUE(edit);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    s->ButtonSaveProfile->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    QStringList names;
    qzl::data::DataSet &profiles = *main->CaptureUnit().CameraProfiles();
    for (int r = 0; r < profiles.recordCount(); ++r)
        names << profiles.rowValue(r, profiles.fieldIndex(QStringLiteral("PROFILE_NAME"))).toString();
    EXPECT_TRUE(names.contains(typed.left(50))) << names.join(QLatin1Char('|')).toStdString();
}

// The owner name is typed on the camera page of the settings and sent with "Set Owner". The camera
// keeps it in the system's code page: a name that page cannot hold is refused with the data fields'
// message, and neither the camera nor the edit loses the name it had.
TEST_F(OperatorTest, AnOwnerNameTheCodePageCannotHoldIsRefused)
{
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    TFSettings *s = main->SettingsWindow();
    s->show();
    s->PageControl1->setCurrentWidget(s->TabSheetCamera);
    s->EditOwnerName->show();
    s->ButtonSetOwnerName->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    qzl::test::SimCamControl &sim = qzl::test::SimCamControl::get();
    // Cyrillic fits neither Western nor Greek code page; Greek fits only the Greek one.
    const char16_t *const names[] = {u"Gioielleria Müller", u"Κοσμήματα Παπαδόπουλος", u"Øre € 1", u"Ювелир"};
    int refusals = 0;
    QString current = s->EditOwnerName->text();
    for (const char16_t *name : names) {
        const QString typed = QString::fromUtf16(name);
        const QString outside = qzl::CharactersOutsideCodePage(typed, qzl::SystemCodePage());
        errors.clear();
        sim.ClearJournal();
        QTest::mouseClick(s->EditOwnerName, Qt::LeftButton);
        QTest::keyClick(s->EditOwnerName, Qt::Key_A, Qt::ControlModifier);
        TypeText(s->EditOwnerName, typed);
        ASSERT_EQ(s->EditOwnerName->text(), typed);
        QTest::mouseClick(s->ButtonSetOwnerName, Qt::LeftButton);
        const bool written = sim.Journal().find("SetDeviceProperty") != std::string::npos;
        if (outside.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(written) << typed.toStdString() << "\n" << sim.Journal();
            current = typed;
        } else {
            ASSERT_EQ(errors.size(), 1) << typed.toStdString();
            EXPECT_TRUE(errors[0].startsWith(QStringLiteral(
                "The text cannot be stored: these characters are not in the character set of the data: \"")))
                << errors[0].toStdString();
            EXPECT_TRUE(errors[0].contains(u'"' + outside.left(1) + u'"')) << errors[0].toStdString();
            EXPECT_FALSE(written) << typed.toStdString() << "\n" << sim.Journal();
            EXPECT_EQ(s->EditOwnerName->text(), current);
            ++refusals;
        }
    }
    EXPECT_GE(refusals, 1);
    // The camera still has the last name it took.
    EXPECT_EQ(main->CaptureUnit().Sequence().ConnectInfo().OwnerName, current);
    s->hide();
}

// Opening the settings' camera page while the capture runs reads the camera's parameters back: they are
// written to the debug log, and the preview panel's zoom shows the camera's zoom again.
TEST_F(OperatorTest, TheCameraPageReadsTheCameraIntoThePanelAndTheLog)
{
    TFSettings *s = main->SettingsWindow();
    const QString log = DebugLogOn();
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const qzl::ZoomInfoType zoom = main->CaptureUnit().CameraHandler()->GetZoom();
    ASSERT_GT(zoom.Maximum, 1);
    TFMainFloat *panel = main->CaptureUnit().Panel();
    {
        // The panel shows another zoom than the camera's.
        const QSignalBlocker quiet(panel->TrackBarZoom);
        panel->TrackBarZoom->setMaximum(zoom.Maximum - 1);
        panel->TrackBarZoom->setValue(zoom.Position == 0 ? 1 : 0);
        panel->LabelZoomPos->clear();
    }

    s->PageControl1->setCurrentWidget(s->TabSheetMain);
    s->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    QTabBar *tabs = s->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {},
                      tabs->tabRect(s->PageControl1->indexOf(s->TabSheetCamera)).center());
    ASSERT_EQ(s->PageControl1->currentWidget(), s->TabSheetCamera);
    s->hide();
    DebugLogOff();

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(panel->TrackBarZoom->maximum(), zoom.Maximum);
    EXPECT_EQ(panel->TrackBarZoom->value(), zoom.Position);
    EXPECT_EQ(panel->LabelZoomPos->text(), QString::number(zoom.Position));
    const QString text = QString::fromUtf8(qzl::test::readFile(log));
    // The parameters read follow their line (the start logged the ones it sent).
    const qsizetype read = text.indexOf(QStringLiteral("Sets remote parameters to dialogue"));
    ASSERT_GE(read, 0) << text.toStdString();
    EXPECT_GT(text.indexOf(QStringLiteral("Logs remote parameters"), read), read) << text.toStdString();
}

// In debug mode the preview panel's drawing of each live-view frame is logged, each step with the
// memory status after it.
TEST_F(OperatorTest, ThePanelsDrawingIsLoggedInDebugMode)
{
    const QString log = DebugLogOn();
    StartCamera();
    TFMainFloat *panel = main->CaptureUnit().Panel();
    const bool drawn = spinUntil([&] { return panel->isVisible() && !panel->Image->pixmap().isNull(); });
    DebugLogOff();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(drawn);

    const QStringList lines = QString::fromUtf8(qzl::test::readFile(log)).split(QStringLiteral("\r\n"));
    const auto at = [&](const QString &text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(text))
                return i;
        return qsizetype(-1);
    };
    for (const QString &step : {QStringLiteral(":Enter on TimerUpdateViewfinderTimerEvent"),
                                QStringLiteral(":...assigning ViewfinderPic data")}) {
        const qsizetype i = at(step);
        ASSERT_GE(i, 0) << step.toStdString() << "\n" << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_LT(i + 1, lines.size());
        EXPECT_TRUE(lines[i + 1].contains(QStringLiteral("Allocated System Memory")))
            << lines[i + 1].toStdString();
    }
}

class FailingStartTest : public CaptureTest
{
protected:
    QByteArray Scenario() const override { return "[Faults]\n"; }
};

TEST_F(FailingStartTest, AFailedStartFreesTheSettingsARunningCameraFixes)
{
    StartCamera();
    ASSERT_EQ(errors.size(), 1);
    TFSettings *s = main->SettingsWindow();
    EXPECT_TRUE(s->ComboBoxTransferMode->isEnabled());
    EXPECT_TRUE(s->CheckBoxOnlySupportedParam->isEnabled());
    EXPECT_TRUE(s->CheckBoxProbeRemoteParameters->isEnabled());
    EXPECT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Start camera"));
}

// The camera's own controls while the capture runs: its shutter button takes a picture through the
// program (downloaded and opened as one of "Get Picture"), and a white balance set on the camera shows
// in the settings' camera page.
TEST_F(OperatorTest, TheCamerasShutterButtonAndSettingsReachTheProgram)
{
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(main->Active().get(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return Named(*main, "ActionCameraGetPicture")->isEnabled(); }));
    auto &sim = qzl::test::SimCamControl::get();
    ASSERT_EQ(sim.PressButton(0), 0);
    ASSERT_TRUE(spinUntil(
        [&] {
            return main->Active().get() != nullptr && main->CaptureUnit().Sequence().PicturesToReceive() == 0;
        },
        30000));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(NewDownloads().size(), 1);

    QComboBox *whiteBalance = main->SettingsWindow()->ParamCombos[7];
    ASSERT_NE(whiteBalance->currentText(), QStringLiteral("Cloudy"));
    ASSERT_EQ(sim.ChangeSetting(0, "wb", 0x02), 0);
    EXPECT_TRUE(spinUntil([&] { return whiteBalance->currentText() == QLatin1String("Cloudy"); }))
        << whiteBalance->currentText().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// In debug mode the capture's own steps are logged; the status bar's progress bar follows the download
// and is empty again once the picture is prepared.
TEST_F(OperatorTest, TheCaptureIsLoggedAndTheDownloadShowsItsProgress)
{
    auto *bar = Named<QProgressBar>(*main, "ProgressBar");
    QList<int> shown;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&shown](int value) { shown << value; });
    const QString log = DebugLogOn();
    ASSERT_TRUE(TakeOnePicture());
    DebugLogOff();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int value) { return value > 0; }));
    EXPECT_EQ(bar->value(), 0);
    const QString text = QString::fromUtf8(qzl::test::readFile(log));
    for (const char *line : {"Camera connected", "Enters StartReleasePic", "Enters TakePicture",
                             "Remote: Picture received. Time = ", "Select the image with the mask"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
}

// A pulled cable ends the capture by itself: "Start camera" is offered again.
TEST_F(OperatorTest, APulledCableOffersTheStartAgain)
{
    StartCamera();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Stop camera"));
    ASSERT_EQ(qzl::test::SimCamControl::get().Unplug(0), 0);
    ASSERT_TRUE(spinUntil([&] { return !main->CaptureUnit().Sequence().State().RemoteOpen(); }));
    EXPECT_EQ(Named(*main, "ActionCameraConnect")->text(), QStringLiteral("&Start camera"));
}
