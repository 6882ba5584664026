#include "workstation/widgets/UMainCatalogue.h"

#include "catalogue/UMainQZK.h"
#include "catalogue/printing/UPrintEngine.h"
#include "catalogue/printing/widgets/UPageWizard.h"
#include "catalogue/printing/widgets/UPrint.h"
#include "catalogue/widgets/UModels.h"
#include "catalogue/widgets/USettingsQZKForm.h"
#include "base/Guard.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMain.h"
#include "workstation/widgets/UMainCallingPrograms.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <memory>

using qzl::catalogue::TFModels;
using qzl::imaging::ImageView;
using qzl::imaging::PictureDocument;

MainCatalogue::MainCatalogue(TFMainQZL &main) : m_main(main) {}

MainCatalogue::~MainCatalogue() = default;

void MainCatalogue::CreateActions()
{
    auto action = [this](QAction *&field, const char *name, const QString &caption, const QKeySequence &key,
                         auto handler) {
        field = m_main.NewAction(name, caption);
        field->setShortcut(key);
        // Enabled by the action update once the catalogue is ready.
        field->setEnabled(m_main.CatalogueReady);
        qzl::guardedConnect(field, &QAction::triggered, &m_context, handler);
    };
    action(ActionCatModels, "ActionCatModels", QStringLiteral("&Models"), QKeySequence(Qt::Key_F2),
           [this] { ActionCatModelsExecute(); });
    action(ActionCatSetup, "ActionCatSetup", QStringLiteral("&Setup"), QKeySequence(Qt::Key_F9),
           [this] { ActionCatSetupExecute(); });
    action(ActionCatPrint, "ActionCatPrint", QStringLiteral("P&rint Wizard"), QKeySequence(Qt::Key_F7),
           [this] { ActionCatPrintExecute(); });
    action(ActionCatPageSettings, "ActionCatPageSettings", QStringLiteral("&Page Settings Wizard"),
           QKeySequence(Qt::Key_F5), [this] { ActionCatPageSettingsExecute(); });
    action(ActionFileSaveToCat, "ActionFileSaveToCat", QStringLiteral("Save as New Model"),
           QKeySequence(Qt::CTRL | Qt::Key_M), [this] { ActionFileSaveToCatExecute(); });

    QMenuBar *bar = m_main.menuBar();
    auto *catalogue = new QMenu(QStringLiteral("&Catalogue"), bar);
    catalogue->setObjectName(QStringLiteral("dxBarSubItemCatalogue"));
    catalogue->addAction(ActionCatModels);
    catalogue->addAction(ActionCatPrint);
    catalogue->addAction(ActionCatPageSettings);
    catalogue->addSeparator();
    catalogue->addAction(ActionCatSetup);
    QMenu *help = m_main.findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    bar->insertMenu(help ? help->menuAction() : nullptr, catalogue);
    if (QMenu *file = m_main.findChild<QMenu *>(QStringLiteral("dxBarSubItemFile")))
        file->insertAction(m_main.CallingPrograms->ActionFileSendTo, ActionFileSaveToCat);
}

qzl::catalogue::TFSettingsQZK *MainCatalogue::CatalogueSettingsForm()
{
    if (!m_catalogueSettingsForm && m_main.CatalogueModule && m_main.CatalogueModule->CatalogueSettings)
        m_catalogueSettingsForm =
            new qzl::catalogue::TFSettingsQZK(*m_main.CatalogueModule->CatalogueSettings, &m_main);
    return m_catalogueSettingsForm;
}

void MainCatalogue::FreeCatalogueForms()
{
    // The settings form works on the module's settings: it goes before the module.
    delete m_catalogueSettingsForm;
    m_catalogueSettingsForm = nullptr;
}

void MainCatalogue::ActionCatModelsExecute()
{
    if (!m_main.CatalogueModule)
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*m_main.CatalogueModule, &m_main);
    models->SavingNewModel = false;
    models->exec();
    const QString picture = models->SelectedImageFile();
    if (!picture.isEmpty())
        m_main.OpenImageWindow(picture, false);
}

void MainCatalogue::ActionCatSetupExecute()
{
    if (qzl::catalogue::TFSettingsQZK *form = CatalogueSettingsForm())
        form->exec();
}

void MainCatalogue::ActionCatPrintExecute()
{
    if (!m_main.CatalogueModule)
        return;
    const auto print = std::make_unique<qzl::catalogue::TFPrint>(&m_main, *m_main.CatalogueModule);
    print->exec();
}

void MainCatalogue::ActionCatPageSettingsExecute()
{
    if (!m_main.CatalogueModule)
        return;
    const auto wizard = std::make_unique<qzl::catalogue::TFPageWizard>(&m_main);
    wizard->exec();
}

int MainCatalogue::CatalogueTargetDpi() const
{
    const SettingsCore &settings = m_main.Settings();
    if (settings.AutoResample)
        return settings.ResampleDpi().value_or(96);
    return m_main.ActiveImage ? m_main.ActiveImage->Document->viewDpiX() : 0;
}

void MainCatalogue::ActionFileSaveToCatExecute()
{
    TFImage *image = m_main.ActiveImage;
    if (!image || !m_main.CatalogueModule)
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*m_main.CatalogueModule, &m_main);
    const auto hidden = std::make_unique<ImageView>(&m_main);
    hidden->hide();
    auto *picture = new PictureDocument(qzl::imaging::UndoStore::kDefaultBudget, hidden.get());
    hidden->setDocument(picture);

    // The window keeps the cropped picture.
    m_main.ActionListUpdate();
    m_main.ImageCommands->ActionImageCropSelection->trigger();
    image->SetColorMode(2);

    // The catalogue gets the picture a save writes as JPEG: pasted layers drawn in, transparency
    // merged over the background, shrunk only when above the target and then at the target's DPI.
    picture->setPicture(image->OutputPicture(false, CatalogueTargetDpi()));
    m_main.SetImageMetadata(*picture);

    models->SavingNewModel = true;
    models->SaveAsNewModel(QFileInfo(image->FileName).completeBaseName(), *hidden, m_main.Capture->MaskID());
}
