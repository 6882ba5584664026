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
#include "workstation/SettingsCore.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/CatalogueSite.h"
#include "workstation/widgets/UImage.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <memory>

using qzl::catalogue::TFModels;
using qzl::imaging::ImageView;
using qzl::imaging::PictureDocument;

MainCatalogue::MainCatalogue(CatalogueSite &site) : m_site(site) {}

MainCatalogue::~MainCatalogue() = default;

void MainCatalogue::CreateActions()
{
    auto action = [this](QAction *&field, const char *name, const QString &caption, const QKeySequence &key,
                         auto handler) {
        field = new QAction(caption, m_site.SiteWindow());
        field->setObjectName(QLatin1String(name));
        field->setShortcut(key);
        // Enabled by the action update once the catalogue is ready.
        field->setEnabled(m_site.CatalogueIsReady());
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

    QMenuBar *bar = m_site.MenuBar();
    auto *catalogue = new QMenu(QStringLiteral("&Catalogue"), bar);
    catalogue->setObjectName(QStringLiteral("dxBarSubItemCatalogue"));
    catalogue->addAction(ActionCatModels);
    catalogue->addAction(ActionCatPrint);
    catalogue->addAction(ActionCatPageSettings);
    catalogue->addSeparator();
    catalogue->addAction(ActionCatSetup);
    QMenu *help = bar->findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    bar->insertMenu(help ? help->menuAction() : nullptr, catalogue);
    if (QMenu *file = m_site.FileMenu())
        file->insertAction(m_site.FileMenuPlace(), ActionFileSaveToCat);
}

qzl::catalogue::TFSettingsQZK *MainCatalogue::CatalogueSettingsForm()
{
    qzl::catalogue::TFMainQZK *module = m_site.Catalogue();
    if (!m_catalogueSettingsForm && module && module->CatalogueSettings)
        m_catalogueSettingsForm = new qzl::catalogue::TFSettingsQZK(*module->CatalogueSettings, m_site.SiteWindow());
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
    if (!m_site.Catalogue())
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*m_site.Catalogue(), m_site.SiteWindow());
    models->SavingNewModel = false;
    models->exec();
    const QString picture = models->SelectedImageFile();
    if (!picture.isEmpty())
        m_site.OpenImageWindow(picture);
}

void MainCatalogue::ActionCatSetupExecute()
{
    if (qzl::catalogue::TFSettingsQZK *form = CatalogueSettingsForm())
        form->exec();
}

void MainCatalogue::ActionCatPrintExecute()
{
    if (!m_site.Catalogue())
        return;
    const auto print = std::make_unique<qzl::catalogue::TFPrint>(m_site.SiteWindow(), *m_site.Catalogue());
    print->exec();
}

void MainCatalogue::ActionCatPageSettingsExecute()
{
    if (!m_site.Catalogue())
        return;
    const auto wizard = std::make_unique<qzl::catalogue::TFPageWizard>(m_site.SiteWindow());
    wizard->exec();
}

int MainCatalogue::CatalogueTargetDpi() const
{
    const SettingsCore &settings = m_site.Settings();
    if (settings.AutoResample)
        return settings.ResampleDpi().value_or(96);
    const TFImage *image = m_site.Active().get();
    return image ? image->Document->viewDpiX() : 0;
}

void MainCatalogue::ActionFileSaveToCatExecute()
{
    TFImage *image = m_site.Active().get();
    if (!image || !m_site.Catalogue())
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*m_site.Catalogue(), m_site.SiteWindow());
    const auto hidden = std::make_unique<ImageView>(m_site.SiteWindow());
    hidden->hide();
    auto *picture = new PictureDocument(qzl::imaging::UndoStore::kDefaultBudget, hidden.get());
    hidden->setDocument(picture);

    // The window keeps the cropped picture.
    m_site.CropActivePicture();
    image->SetColorMode(2);

    // The catalogue gets the picture a save writes as JPEG: pasted layers drawn in, transparency
    // merged over the background, shrunk only when above the target and then at the target's DPI.
    picture->setPicture(image->OutputPicture(false, CatalogueTargetDpi()));
    m_site.SetImageMetadata(*picture);

    models->SavingNewModel = true;
    models->SaveAsNewModel(QFileInfo(image->FileName).completeBaseName(), *hidden, m_site.CurrentMaskId());
}
