// The main window's catalogue actions: their states, the models editor and the picture it hands back,
// "Save as New Model" with its crop and resampling, and the wizards and forms each opened modally and
// freed.
#include "tests/workstation/catalogue/BridgeFixture.h"
#include "tests/workstation/Named.h"

#include "catalogue/ModelsEditorCore.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/widgets/UPageWizard.h"
#include "catalogue/printing/widgets/UPrint.h"
#include "catalogue/widgets/UModels.h"
#include "catalogue/widgets/UModelsLookup.h"
#include "catalogue/widgets/USettingsQZKForm.h"
#include "base/LcUnit.h"
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/widgets/ImageView.h"
#include "tests/support/PeWriter.h"
#include "tests/support/PictureTools.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainCatalogue.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"
#include "workstation/RoundEven.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using qzl::catalogue::TFModels;

namespace {

class CatalogueBridge : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static QString ImageFolder() { return Main().Catalogue()->CatalogueSettings->GetDefaultImagePath(); }

    // A model with a description and a detail row (so the editor closes without asking) and a picture.
    static void InsertModel(const QString &code, const QString &picture)
    {
        qzl::catalogue::TFMainQZK &module = *Main().Catalogue();
        qzl::data::Sql s(module.IBDatabase);
        s.setSql(
            QStringLiteral("insert into MODELS (ID, MODEL, FILE_PATH_IMAGE, ID_MASK) values "
                           "(gen_id(GEN_MODELS_ID, 1), :M, :F, (select min(ID) from MASKS)) returning ID"));
        s.setParam(QStringLiteral("M"), code);
        s.setParam(QStringLiteral("F"), picture);
        s.execute();
        const int id = s.value(QStringLiteral("ID")).toInt();
        s.setSql(QStringLiteral("insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values "
                                "(gen_id(GEN_MODELS_DESCRIPTIONS_ID, 1), :I, 1033, 'd')"));
        s.setParam(QStringLiteral("I"), id);
        s.execute();
        s.setSql(QStringLiteral("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values "
                                "(gen_id(GEN_MODELS_SPECS_ID, 1), :I, (select min(ID) from SPECS))"));
        s.setParam(QStringLiteral("I"), id);
        s.execute();
        module.CommitRetaining();
    }

    static TFImage *OpenPicture(QSize size, int dpi, const QString &name)
    {
        const QString path = qzl::test::freshDir(QStringLiteral("pictures")) + QLatin1Char('/') + name;
        WritePicture(path, size, dpi);
        TFImage *image = Main().OpenImageWindow(path, false);
        QApplication::processEvents();
        ResetOpened();
        return image;
    }
};

struct ActionSpec
{
    const char *name;
    const char *caption;
    QKeySequence shortcut;
};

const ActionSpec kActions[] = {
    {"ActionCatModels", "&Models", QKeySequence(Qt::Key_F2)},
    {"ActionCatSetup", "&Setup", QKeySequence(Qt::Key_F9)},
    {"ActionCatPrint", "P&rint Wizard", QKeySequence(Qt::Key_F7)},
    {"ActionCatPageSettings", "&Page Settings Wizard", QKeySequence(Qt::Key_F5)},
    {"ActionFileSaveToCat", "Save as New &Model", QKeySequence(Qt::CTRL | Qt::Key_M)},
};

} // namespace

// Before the start-up routine has marked the catalogue ready, none of the five actions can run, even
// with a picture open; after it, the four catalogue actions can, and "Save as New Model" once a
// picture is open.
TEST(CatalogueActions, EnabledOnlyOnceTheCatalogueIsReady)
{
    {
        const std::unique_ptr<MainWindow> freshWindow = MakeMainWindow();
        MainWindow &fresh = *freshWindow;
        for (const ActionSpec &a : kActions) {
            QAction *action = fresh.findChild<QAction *>(QLatin1String(a.name));
            ASSERT_NE(action, nullptr) << a.name;
            EXPECT_EQ(action->objectName(), a.name);
            EXPECT_EQ(action->text(), a.caption) << a.name;
            EXPECT_EQ(action->shortcut(), a.shortcut) << a.name;
            EXPECT_FALSE(action->isEnabled()) << a.name;
        }
        fresh.OpenImageWindow(QString(), false);
        QApplication::processEvents();
        fresh.ImageCommandsUnit().ActionListUpdate();
        for (const ActionSpec &a : kActions)
            EXPECT_FALSE(Named(fresh, a.name)->isEnabled()) << a.name;
    }

    MainWindow &m = Main();
    Reset();
    m.ImageCommandsUnit().ActionListUpdate();
    for (const ActionSpec &a : kActions)
        EXPECT_EQ(Named(m, a.name)->isEnabled(), a.name != std::string("ActionFileSaveToCat")) << a.name;
    m.OpenImageWindow(QString(), false);
    QApplication::processEvents();
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_TRUE(Named(m, "ActionFileSaveToCat")->isEnabled());
    Reset();
}

// "&Models": a picture handed back with the return button opens in an image window after the editor
// has closed; an editor closed without it opens nothing.
TEST_F(CatalogueBridge, ModelsEditorOpensOnlyAPictureHandedBack)
{
    MainWindow &m = Main();
    QDir().mkpath(ImageFolder());
    const QString picture = QDir(ImageFolder()).filePath(QStringLiteral("AAA1.jpg"));
    WritePicture(picture, QSize(60, 40), 300);
    InsertModel(QStringLiteral("AAA1"), QStringLiteral("AAA1.jpg"));

    struct Case
    {
        const char *name;
        bool handBack;
        QStringList opened;
    };
    const Case cases[] = {
        {"closed", false, {}},
        {"handed back", true, {picture}}, // the first model by code carries the picture
    };
    for (const Case &c : cases) {
        Reset();
        ModalDriver driver;
        bool returnEnabled = false;
        driver.OnDialog = [&](QDialog *dialog) {
            auto *models = qobject_cast<TFModels *>(dialog);
            if (!models || !c.handBack) {
                dialog->reject();
                return;
            }
            returnEnabled = models->SpeedButtonStartQZL->isEnabled();
            models->SpeedButtonStartQZL->click();
        };
        m.ImageCommandsUnit().ActionListUpdate();
        driver.Run([&] { Named(m, "ActionCatModels")->trigger(); });
        EXPECT_EQ(driver.Dialogs, QStringList{QStringLiteral("FModels")}) << c.name;
        EXPECT_EQ(OpenedPictures(), c.opened) << c.name;
        EXPECT_EQ(returnEnabled, c.handBack) << c.name; // an editor for browsing may hand back
        EXPECT_TRUE(m.findChildren<TFModels *>().isEmpty()) << c.name;
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
    }
}

// "Save as New Model": the window's picture is cropped to its selection and keeps its resolution; the
// catalogue gets the crop at the target resolution (the resampling box, 96 for a non-number, or the
// picture's own), a new row with the window's name as code and the current mask, in an editor that
// cannot hand a picture back.
TEST_F(CatalogueBridge, SaveAsNewModelStoresTheCropAtTheTargetResolution)
{
    MainWindow &m = Main();
    struct Case
    {
        const char *name;
        bool autoResample;
        const char *dpiText;
        QSize stored;
        int storedDpi;
    };
    const Case cases[] = {
        {"resampled to 150", true, "150", QSize(100, 50), 150}, // 200 x 100 at 300 -> half
        {"non-number", true, "abc", QSize(64, 32), 96},         // 200 x 100 x 96 / 300
        {"no resampling", false, "150", QSize(200, 100), 300},  // the view's own resolution
    };
    TFSettings *settings = m.SettingsWindow();
    const bool wasAuto = settings->cxCheckBoxAutoResample->isChecked();
    const QString wasText = settings->cxComboBoxResampleUponSavingDPI->currentText();
    for (const Case &c : cases) {
        Reset();
        settings->cxCheckBoxAutoResample->setChecked(c.autoResample);
        settings->cxComboBoxResampleUponSavingDPI->setEditText(QString::fromLatin1(c.dpiText));
        TFImage *image = OpenPicture(QSize(400, 300), 300, QStringLiteral("shot-7.png"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(m.Active().get(), image);
        image->Document->selectRect(100, 50, 300, 150);

        ModalDriver driver;
        QString stored, code;
        QSize storedSize;
        int storedDpi = 0, mask = -1;
        bool returnEnabled = true;
        driver.OnDialog = [&](QDialog *dialog) {
            if (auto *models = qobject_cast<TFModels *>(dialog)) {
                stored = QDir(ImageFolder()).filePath(models->NewModelImageName());
                const qzl::imaging::Picture p = qzl::imaging::readPicture(stored);
                storedSize = p.image.size();
                storedDpi = p.io.dpiX;
                code = models->Core().IBDataSetModels.value(QStringLiteral("MODEL")).toString();
                mask = models->Core().IBDataSetModels.value(QStringLiteral("ID_MASK")).toInt();
                returnEnabled = models->SpeedButtonStartQZL->isEnabled();
            }
            dialog->reject();
        };
        m.ImageCommandsUnit().ActionListUpdate();
        driver.Run([&] { Named(m, "ActionFileSaveToCat")->trigger(); });

        EXPECT_EQ(driver.Dialogs, QStringList{QStringLiteral("FModels")}) << c.name;
        EXPECT_EQ(storedSize, c.stored) << c.name;
        EXPECT_EQ(storedDpi, c.storedDpi) << c.name;
        EXPECT_EQ(code, "shot-7") << c.name; // the window's name without folder and extension
        EXPECT_EQ(mask, m.CaptureUnit().MaskID()) << c.name;
        EXPECT_FALSE(returnEnabled) << c.name;
        // The window keeps the crop at its own resolution, in RGB mode.
        EXPECT_EQ(image->Document->image().size(), QSize(200, 100)) << c.name;
        EXPECT_EQ(image->Document->viewDpiX(), 300) << c.name;
        EXPECT_EQ(image->Document->io().colourMode, 2) << c.name;
        EXPECT_EQ(image->Document->image().pixelColor(10, 10), QColor(40, 120, 200)) << c.name;
        // The editor and the hidden view are gone; the unposted picture went with the editor.
        EXPECT_TRUE(m.findChildren<TFModels *>().isEmpty()) << c.name;
        EXPECT_TRUE(
            m.findChildren<qzl::imaging::ImageView *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(stored)) << c.name;
        EXPECT_TRUE(OpenedPictures().isEmpty()) << c.name;
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
    }
    settings->cxCheckBoxAutoResample->setChecked(wasAuto);
    settings->cxComboBoxResampleUponSavingDPI->setEditText(wasText);
}

// "Save as New Model" stores the picture a save writes as JPEG, whatever the window holds: its own
// resolution when the target would not shrink it, a pasted block drawn in, transparency merged over
// the background. The stored file is read back with Qt's own JPEG reader.
TEST_F(CatalogueBridge, SaveAsNewModelStoresThePictureASaveWrites)
{
    MainWindow &m = Main();
    qzl::data::Query mask(m.Catalogue()->IBDatabase);
    mask.setSql(QStringLiteral("select MM_WIDTH, MM_HEIGHT from MASKS where ID = :ID"));
    mask.setParam(QStringLiteral("ID"), m.CaptureUnit().MaskID());
    mask.open();
    ASSERT_FALSE(mask.isEmpty());
    // A 200-DPI picture exactly the size of the current mask: white with a blue piece in its middle.
    const QSize size(RoundEven(mask.value(QStringLiteral("MM_WIDTH")).toInt() / 25.4 * 200),
                     RoundEven(mask.value(QStringLiteral("MM_HEIGHT")).toInt() / 25.4 * 200));
    const QRect piece(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 3);
    const QColor blue(40, 120, 200), red(230, 20, 20);
    auto *tolerance = Named<QDoubleSpinBox>(m, "dxBarSpinEditTransparencyTolerance");
    const double wasTolerance = tolerance->value();

    struct Probe
    {
        QPoint at;
        QColor colour;
    };
    struct Case
    {
        const char *name;
        bool autoResample;
        std::function<void(TFImage *)> edit;
        std::vector<Probe> probes; // in the window's picture, which the stored one matches pixel for pixel
    };
    const Case cases[] = {
        // 300 would enlarge a 200-DPI picture: it is not resampled and keeps its own 200.
        {"own resolution below the target",
         true,
         [](TFImage *) {},
         {{piece.center(), blue}, {{2, 2}, Qt::white}}},
        // A pasted block is a layer at the top left corner; the catalogue has it drawn in.
        {"pasted block",
         false,
         [&](TFImage *) {
             QImage block(30, 30, QImage::Format_RGB32);
             block.fill(red);
             QGuiApplication::clipboard()->setImage(block);
             m.ImageCommandsUnit().ActionListUpdate();
             Named(m, "ActionEditPaste")->trigger();
         },
         {{{15, 15}, red}, {piece.center(), blue}}},
        // White made transparent and a shadow under the piece: the background shows where nothing is.
        {"transparency and shadow",
         false,
         [&](TFImage *image) {
             tolerance->setValue(10);
             Named(m, "dxBarButtonApply")->trigger();
             ASSERT_TRUE(image->HasTransparency);
             Named(m, "dxBarButtonShadowApply")->trigger();
         },
         {{{1, 1}, Qt::white}, {piece.center(), blue}}},
    };
    TFSettings *settings = m.SettingsWindow();
    const bool wasAuto = settings->cxCheckBoxAutoResample->isChecked();
    const QString wasText = settings->cxComboBoxResampleUponSavingDPI->currentText();
    for (const Case &c : cases) {
        Reset();
        settings->cxCheckBoxAutoResample->setChecked(c.autoResample);
        settings->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
        const QString path = qzl::test::freshDir(QStringLiteral("pictures")) + QStringLiteral("/piece.png");
        QImage white(size, QImage::Format_RGB32);
        white.fill(Qt::white);
        for (int y = piece.top(); y <= piece.bottom(); ++y)
            for (int x = piece.left(); x <= piece.right(); ++x)
                white.setPixelColor(x, y, blue);
        qzl::imaging::Picture source;
        source.image = qzl::imaging::toArgb(white, false);
        source.io.dpiX = source.io.dpiY = 200;
        qzl::imaging::writePicture(path, source);
        TFImage *image = m.OpenImageWindow(path, false);
        QApplication::processEvents();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->Document->background(), QColor(Qt::white));
        c.edit(image);
        const QSize shown = image->Document->image().size();

        ModalDriver driver;
        QImage stored;
        driver.OnDialog = [&](QDialog *dialog) {
            if (auto *models = qobject_cast<TFModels *>(dialog))
                stored = QImage(QDir(ImageFolder()).filePath(models->NewModelImageName()));
            dialog->reject();
        };
        m.ImageCommandsUnit().ActionListUpdate();
        driver.Run([&] { Named(m, "ActionFileSaveToCat")->trigger(); });

        ASSERT_FALSE(stored.isNull()) << c.name;
        EXPECT_EQ(stored.size(), shown) << c.name;
        EXPECT_EQ(RoundEven(stored.dotsPerMeterX() * 0.0254), 200) << c.name;
        EXPECT_EQ(RoundEven(stored.dotsPerMeterY() * 0.0254), 200) << c.name;
        for (const Probe &p : c.probes) {
            const QColor got = stored.pixelColor(p.at);
            EXPECT_LE(std::abs(got.red() - p.colour.red()) + std::abs(got.green() - p.colour.green()) +
                          std::abs(got.blue() - p.colour.blue()),
                      30)
                << c.name << " at " << p.at.x() << "," << p.at.y() << ": " << got.name().toStdString();
        }
        // A picture the size of its mask passes the mask check without a warning.
        if (shown == size)
            EXPECT_TRUE(driver.Messages.filter(QStringLiteral("doesn't match")).isEmpty())
                << c.name << driver.Messages.join('\n').toStdString();
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
    }
    settings->cxCheckBoxAutoResample->setChecked(wasAuto);
    settings->cxComboBoxResampleUponSavingDPI->setEditText(wasText);
    tolerance->setValue(wasTolerance);
}

// A camera's upright shot the size of the current mask, stored turned ("Rotate 90 CW" in its EXIF) with
// its title, keywords and copyright in IPTC and XMP: the window shows it upright, and "Save as New Model"
// stores it upright, with its texts and no orientation left to apply, past the mask check without a word.
TEST_F(CatalogueBridge, SaveAsNewModelStoresACameraPictureUprightWithItsTexts)
{
    MainWindow &m = Main();
    Reset();
    qzl::data::Query mask(m.Catalogue()->IBDatabase);
    mask.setSql(QStringLiteral("select MM_WIDTH, MM_HEIGHT from MASKS where ID = :ID"));
    mask.setParam(QStringLiteral("ID"), m.CaptureUnit().MaskID());
    mask.open();
    ASSERT_FALSE(mask.isEmpty());
    const QSize size(RoundEven(mask.value(QStringLiteral("MM_WIDTH")).toInt() / 25.4 * 200),
                     RoundEven(mask.value(QStringLiteral("MM_HEIGHT")).toInt() / 25.4 * 200));
    ASSERT_NE(size.width(), size.height()); // turned, it would not fit
    const QString title = QStringLiteral("Anello d'oro €");
    const QString path = qzl::test::writeTurnedJpeg(
        qzl::test::freshDir(QStringLiteral("camera")) + QStringLiteral("/camera-1.jpg"), size, 200);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(qzl::test::addIptcAndXmp(path, title));
    TFSettings *settings = m.SettingsWindow();
    const bool wasAuto = settings->cxCheckBoxAutoResample->isChecked();
    settings->cxCheckBoxAutoResample->setChecked(false);

    TFImage *image = m.OpenImageWindow(path, false);
    QApplication::processEvents();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Document->image().size(), size);
    EXPECT_TRUE(qzl::test::showsUpright(image->Document->image()));

    ModalDriver driver;
    qzl::imaging::Picture stored;
    QJsonObject tags;
    driver.OnDialog = [&](QDialog *dialog) {
        if (auto *models = qobject_cast<TFModels *>(dialog)) {
            const QString file = QDir(ImageFolder()).filePath(models->NewModelImageName());
            stored = qzl::imaging::readPicture(file);
            tags = qzl::test::exiftoolTags(file);
        }
        dialog->reject();
    };
    m.ImageCommandsUnit().ActionListUpdate();
    driver.Run([&] { Named(m, "ActionFileSaveToCat")->trigger(); });
    settings->cxCheckBoxAutoResample->setChecked(wasAuto);

    EXPECT_EQ(stored.image.size(), size);
    EXPECT_TRUE(qzl::test::showsUpright(stored.image));
    EXPECT_EQ(tags.value("IFD0:Orientation").toInt(1), 1);
    EXPECT_EQ(tags.value("IPTC:ObjectName").toString(), title);
    EXPECT_EQ(tags.value("IPTC:Keywords").toArray(), (QJsonArray{"ring", "gold"}));
    EXPECT_EQ(tags.value("IPTC:CopyrightNotice").toString(), "(c) Maker");
    EXPECT_EQ(tags.value("XMP-dc:Title").toString(), title);
    EXPECT_EQ(tags.value("XMP-dc:Rights").toString(), "(c) Maker");
    EXPECT_EQ(tags.value("XMP-dc:Description").toString(), "A ring");
    EXPECT_TRUE(driver.Messages.filter(QStringLiteral("doesn't match")).isEmpty())
        << driver.Messages.join('\n').toStdString();
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
}

// After "Save as New Model" the editor starts at the suggested code, selected: what the operator
// types replaces it.
TEST_F(CatalogueBridge, SaveAsNewModelCodeIsReplacedByTyping)
{
    MainWindow &m = Main();
    TFImage *image = OpenPicture(QSize(120, 80), 300, QStringLiteral("ring.png"));
    ASSERT_NE(image, nullptr);
    ModalDriver driver;
    QString suggested, typed, stored;
    bool focused = false;
    driver.OnDialog = [&](QDialog *dialog) {
        if (auto *models = qobject_cast<TFModels *>(dialog)) {
            QApplication::processEvents();
            suggested = models->cxDBButtonEditModel->text();
            focused = QApplication::focusWidget() == models->cxDBButtonEditModel;
            QTest::keyClicks(models->cxDBButtonEditModel, QStringLiteral("AN-100"));
            typed = models->cxDBButtonEditModel->text();
            stored = models->Core().IBDataSetModels.value(QStringLiteral("MODEL")).toString();
        }
        dialog->reject();
    };
    m.ImageCommandsUnit().ActionListUpdate();
    driver.Run([&] { Named(m, "ActionFileSaveToCat")->trigger(); });
    EXPECT_EQ(driver.Dialogs, QStringList{QStringLiteral("FModels")});
    EXPECT_EQ(suggested, "ring");
    EXPECT_TRUE(focused);
    EXPECT_EQ(typed, "AN-100");
    EXPECT_EQ(stored, "AN-100");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
}

// Each catalogue action shows its form modally; the wizards and the editor are freed afterwards, the
// catalogue's settings form is kept and shown again.
TEST_F(CatalogueBridge, FormsOpenModallyAndOnlyTheSettingsFormIsKept)
{
    MainWindow &m = Main();
    qzl::catalogue::TFSettingsQZK *settingsForm = m.CatalogueUnit().CatalogueSettingsForm();
    ASSERT_NE(settingsForm, nullptr); // created with the catalogue at start-up
    struct Case
    {
        QAction *action;
        const char *dialog;
    };
    const Case cases[] = {
        {Named(m, "ActionCatModels"), "FModels"},           {Named(m, "ActionCatPrint"), "FPrint"},
        {Named(m, "ActionCatPageSettings"), "FPageWizard"}, {Named(m, "ActionCatSetup"), "FSettingsQZK"},
        {Named(m, "ActionCatSetup"), "FSettingsQZK"}, // the same form a second time
    };
    for (const Case &c : cases) {
        ModalDriver driver;
        m.ImageCommandsUnit().ActionListUpdate();
        driver.Run([&] { c.action->trigger(); });
        EXPECT_EQ(driver.Dialogs, QStringList{QString::fromLatin1(c.dialog)}) << c.dialog;
        EXPECT_TRUE(m.findChildren<TFModels *>().isEmpty()) << c.dialog;
        EXPECT_TRUE(m.findChildren<qzl::catalogue::TFPrint *>().isEmpty()) << c.dialog;
        EXPECT_TRUE(m.findChildren<qzl::catalogue::TFPageWizard *>().isEmpty()) << c.dialog;
        EXPECT_EQ(m.findChildren<qzl::catalogue::TFSettingsQZK *>().size(), 1) << c.dialog;
        EXPECT_EQ(m.CatalogueUnit().CatalogueSettingsForm(), settingsForm);
        EXPECT_FALSE(settingsForm->isVisible());
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
    }
}

// The print wizard chooses a model with the catalogue's picker, which starts on the typed code.
TEST_F(CatalogueBridge, PrintWizardPicksModelsWithTheCataloguePicker)
{
    MainWindow &m = Main();
    InsertModel(QStringLiteral("PW1"), QString());
    InsertModel(QStringLiteral("PW2"), QString());
    ModalDriver driver;
    QString initial, chosen;
    driver.OnDialog = [&](QDialog *dialog) {
        if (auto *print = qobject_cast<qzl::catalogue::TFPrint *>(dialog)) {
            print->Core().SetModelFrom(QStringLiteral("PW2"));
            print->Core().PickModel(false);
            chosen = print->Core().ModelFrom();
            print->reject();
        } else if (auto *picker = qobject_cast<qzl::catalogue::TFModelsLookup *>(dialog)) {
            initial = picker->IBQueryModels().value(QStringLiteral("MODEL")).toString();
            picker->IBQueryModels().first();
            picker->cxButtonOK->click();
        } else {
            dialog->reject();
        }
    };
    m.ImageCommandsUnit().ActionListUpdate();
    driver.Run([&] { Named(m, "ActionCatPrint")->trigger(); });
    EXPECT_EQ(driver.Dialogs, (QStringList{QStringLiteral("FPrint"), QStringLiteral("FModelsLookup")}));
    EXPECT_EQ(initial, "PW2");
    // The first model by code is what OK took.
    qzl::data::Query first(m.Catalogue()->IBDatabase);
    first.setSql(QStringLiteral("select MODEL from MODELS order by MODEL"));
    first.open();
    EXPECT_EQ(chosen, first.value(QStringLiteral("MODEL")).toString());
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join(QLatin1Char('\n')).toStdString();
}

// A language change reaches the catalogue's settings form with the other open forms.
TEST_F(CatalogueBridge, TranslateAllFormsReachesTheCatalogueSettingsForm)
{
    using namespace qzl::test;
    MainWindow &m = Main();
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1040, 1033}));
    pe.add("TFSETTINGSQZK",
           lcClass("TFSettingsQZK",
                   {{"cxButtonCancel-Caption", {QStringLiteral("Annulla"), QStringLiteral("Cancel")}}}));
    const QString file = writeFile(freshDir() + "/qzl.lcf", pe.build());
    qzl::catalogue::TFSettingsQZK *form = m.CatalogueUnit().CatalogueSettingsForm();
    const QString english = form->cxButtonCancel->text();
    ASSERT_EQ(qzl::LoadLanguage(file, 1040), 1);
    m.TranslateAllForms();
    EXPECT_EQ(form->cxButtonCancel->text(), "Annulla");
    qzl::LoadLanguage(file, 1033);
    m.TranslateAllForms();
    EXPECT_EQ(form->cxButtonCancel->text(), english);
    qzl::LoadLanguage(QString(), 0);
}
