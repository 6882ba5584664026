/*
 * Builds the catalogue menu and the "Save as New Model" action, and runs each catalogue dialog
 * modally against the module handed in by SetCatalogue. Most handlers return at once while no
 * module is set, so the actions do nothing until the start-up has opened the catalogue. The
 * settings form is made lazily on first use and kept until FreeCatalogueForms, which has to run
 * before the module goes. Saving a model crops the active picture through the window, renders it
 * at CatalogueTargetDpi into a hidden view, stamps its metadata and hands that view to the models
 * editor.
 */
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
#include "workstation/widgets/PictureMetadata.h"
#include "workstation/widgets/UImage.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <memory>
#include <utility>

using qzl::catalogue::TFModels;
using qzl::imaging::ImageView;
using qzl::imaging::PictureDocument;

MainCatalogue::MainCatalogue(CatalogueParts parts) : m_parts(std::move(parts)) {}

MainCatalogue::~MainCatalogue() = default;

void MainCatalogue::CreateActions(QMenuBar *bar, QMenu *fileMenu, QAction *fileMenuPlace, bool catalogueReady)
{
    // `field` is taken by reference so the member itself is set. Each action is a child of the
    // window, so the language file and the bar layout find it by the object name given here.
    auto action = [this, catalogueReady](QAction *&field, const char *name, const QString &caption,
                                         const QKeySequence &key, auto handler) {
        field = new QAction(caption, m_parts.window);
        field->setObjectName(QLatin1String(name));
        field->setShortcut(key);
        // Enabled by the action update once the catalogue is ready.
        field->setEnabled(catalogueReady);
        qzl::guardedConnect(field, &QAction::triggered, this, handler);
    };
    action(ActionCatModels, "ActionCatModels", QStringLiteral("&Models"), QKeySequence(Qt::Key_F2),
           [this] { ActionCatModelsExecute(); });
    action(ActionCatSetup, "ActionCatSetup", QStringLiteral("&Setup"), QKeySequence(Qt::Key_F9),
           [this] { ActionCatSetupExecute(); });
    action(ActionCatPrint, "ActionCatPrint", QStringLiteral("P&rint Wizard"), QKeySequence(Qt::Key_F7),
           [this] { ActionCatPrintExecute(); });
    action(ActionCatPageSettings, "ActionCatPageSettings", QStringLiteral("&Page Settings Wizard"),
           QKeySequence(Qt::Key_F5), [this] { ActionCatPageSettingsExecute(); });
    action(ActionFileSaveToCat, "ActionFileSaveToCat", QStringLiteral("Save as New &Model"),
           QKeySequence(Qt::CTRL | Qt::Key_M), [this] { ActionFileSaveToCatExecute(); });

    auto *catalogue = new QMenu(QStringLiteral("&Catalogue"), bar);
    catalogue->setObjectName(QStringLiteral("dxBarSubItemCatalogue"));
    catalogue->addAction(ActionCatModels);
    catalogue->addAction(ActionCatPrint);
    catalogue->addAction(ActionCatPageSettings);
    catalogue->addSeparator();
    catalogue->addAction(ActionCatSetup);
    // When no Help menu is found, `help` is null and insertMenu with a null place appends the
    // catalogue menu at the end of the bar.
    QMenu *help = bar->findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    bar->insertMenu(help ? help->menuAction() : nullptr, catalogue);
    // Without a File menu the save action is still made and bound, but this call puts it in no
    // menu.
    if (fileMenu)
        fileMenu->insertAction(fileMenuPlace, ActionFileSaveToCat);
}

qzl::catalogue::TFSettingsQZK *MainCatalogue::CatalogueSettingsForm()
{
    qzl::catalogue::TFMainQZK *module = m_catalogue;
    // The form is made once, and only when a module with settings exists; otherwise null comes
    // back and ActionCatSetupExecute does nothing.
    if (!m_catalogueSettingsForm && module && module->CatalogueSettings)
        m_catalogueSettingsForm =
            new qzl::catalogue::TFSettingsQZK(*module->CatalogueSettings, m_parts.window);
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
    if (!m_catalogue)
        return;
    // The editor runs modally and the unique_ptr deletes it when the handler returns, even if exec
    // throws. Its selected file is read only after exec has returned.
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*m_catalogue, m_parts.window);
    models->SavingNewModel = false;
    models->exec();
    const QString picture = models->SelectedImageFile();
    // An empty name means no picture was chosen. The window opens a chosen one through the signal.
    if (!picture.isEmpty())
        emit pictureChosen(picture);
}

void MainCatalogue::ActionCatSetupExecute()
{
    if (qzl::catalogue::TFSettingsQZK *form = CatalogueSettingsForm())
        form->exec();
}

void MainCatalogue::ActionCatPrintExecute()
{
    if (!m_catalogue)
        return;
    const auto print = std::make_unique<qzl::catalogue::TFPrint>(m_parts.window, *m_catalogue);
    print->exec();
}

void MainCatalogue::ActionCatPageSettingsExecute()
{
    if (!m_catalogue)
        return;
    const auto wizard = std::make_unique<qzl::catalogue::TFPageWizard>(m_parts.window);
    wizard->exec();
}

int MainCatalogue::CatalogueTargetDpi() const
{
    const SettingsCore &settings = m_parts.settings();
    // With AutoResample on, the settings' resample DPI is used, or 96 when none is set. With it
    // off, the active picture's view DPI is used, or 0 with no picture; for example, AutoResample
    // on with no ResampleDpi gives 96.
    if (settings.AutoResample)
        return settings.ResampleDpi().value_or(96);
    const TFImage *image = m_parts.active->get();
    return image ? image->Document->viewDpiX() : 0;
}

void MainCatalogue::ActionFileSaveToCatExecute()
{
    TFImage *image = m_parts.active->get();
    if (!image || !m_catalogue)
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*m_catalogue, m_parts.window);
    // The editor is handed this hidden view rather than the image window. The view lives only
    // until the handler returns, so SaveAsNewModel has to finish with it by then.
    const auto hidden = std::make_unique<ImageView>(m_parts.window);
    hidden->hide();
    auto *picture = new PictureDocument(qzl::imaging::UndoStore::kDefaultBudget, hidden.get());
    hidden->setDocument(picture);

    // The window keeps the cropped picture.
    m_parts.cropActivePicture();
    image->SetColorMode(2);

    // The catalogue gets the picture a save writes as JPEG: pasted layers drawn in, transparency
    // merged over the background, shrunk only when above the target and then at the target's DPI.
    picture->setPicture(image->OutputPicture(false, CatalogueTargetDpi()));
    // The rendered copy takes the picture metadata here, before the editor stores it.
    SetPictureMetadata(*picture);

    models->SavingNewModel = true;
    // The model is named after the file without its last extension, so "shoe.front.jpg" gives
    // "shoe.front". It is stored with the capture's current mask id.
    models->SaveAsNewModel(QFileInfo(image->FileName).completeBaseName(), *hidden, m_parts.currentMaskId());
}
