// The main window's way into the catalogue: the models editor, the catalogue's general settings, the
// print and page-settings wizards, and "Save as New Model" for the active picture.
#include "workstation/widgets/UMain.h"

#include "catalogue/UMainQZK.h"
#include "catalogue/printing/UPrintEngine.h"
#include "catalogue/printing/widgets/UPageWizard.h"
#include "catalogue/printing/widgets/UPrint.h"
#include "catalogue/widgets/UModels.h"
#include "catalogue/widgets/USettingsQZKForm.h"
#include "foundation/Guard.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/widgets/UImage.h"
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

void TFMainQZL::CreateCatalogueActions()
{
    auto action = [this](QAction *&field, const char *name, const QString &caption, const QKeySequence &key,
                         auto handler) {
        field = NewAction(name, caption);
        field->setShortcut(key);
        // Enabled by the action update once the catalogue is ready.
        field->setEnabled(CatalogueReady);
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
    action(ActionFileSaveToCat, "ActionFileSaveToCat", QStringLiteral("Save as New Model"),
           QKeySequence(Qt::CTRL | Qt::Key_M), [this] { ActionFileSaveToCatExecute(); });

    QMenuBar *bar = menuBar();
    auto *catalogue = new QMenu(QStringLiteral("&Catalogue"), bar);
    catalogue->setObjectName(QStringLiteral("dxBarSubItemCatalogue"));
    catalogue->addAction(ActionCatModels);
    catalogue->addAction(ActionCatPrint);
    catalogue->addAction(ActionCatPageSettings);
    catalogue->addSeparator();
    catalogue->addAction(ActionCatSetup);
    QMenu *help = findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    bar->insertMenu(help ? help->menuAction() : nullptr, catalogue);
    if (QMenu *file = findChild<QMenu *>(QStringLiteral("dxBarSubItemFile")))
        file->insertAction(ActionFileSendTo, ActionFileSaveToCat);
}

qzl::catalogue::TFSettingsQZK *TFMainQZL::CatalogueSettingsForm()
{
    if (!m_catalogueSettingsForm && CatalogueModule && CatalogueModule->CatalogueSettings)
        m_catalogueSettingsForm =
            new qzl::catalogue::TFSettingsQZK(*CatalogueModule->CatalogueSettings, this);
    return m_catalogueSettingsForm;
}

void TFMainQZL::FreeCatalogueForms()
{
    // The settings form works on the module's settings: it goes before the module.
    delete m_catalogueSettingsForm;
    m_catalogueSettingsForm = nullptr;
}

void TFMainQZL::ActionCatModelsExecute()
{
    if (!CatalogueModule)
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*CatalogueModule, this);
    models->SavingNewModel = false;
    models->exec();
    const QString picture = models->SelectedImageFile();
    if (!picture.isEmpty())
        OpenImageWindow(picture, false);
}

void TFMainQZL::ActionCatSetupExecute()
{
    if (qzl::catalogue::TFSettingsQZK *form = CatalogueSettingsForm())
        form->exec();
}

void TFMainQZL::ActionCatPrintExecute()
{
    if (!CatalogueModule)
        return;
    const auto print = std::make_unique<qzl::catalogue::TFPrint>(this, *CatalogueModule);
    print->exec();
}

void TFMainQZL::ActionCatPageSettingsExecute()
{
    if (!CatalogueModule)
        return;
    const auto wizard = std::make_unique<qzl::catalogue::TFPageWizard>(this);
    wizard->exec();
}

int TFMainQZL::CatalogueTargetDpi() const
{
    if (SettingsForm && SettingsForm->cxCheckBoxAutoResample->isChecked()) {
        bool ok = false;
        const int dpi = SettingsForm->cxComboBoxResampleUponSavingDPI->currentText().trimmed().toInt(&ok);
        return ok ? dpi : 96;
    }
    return ActiveImage ? ActiveImage->Document->viewDpiX() : 0;
}

void TFMainQZL::ActionFileSaveToCatExecute()
{
    TFImage *image = ActiveImage;
    if (!image || !CatalogueModule)
        return;
    const std::unique_ptr<TFModels> models = std::make_unique<TFModels>(*CatalogueModule, this);
    const auto hidden = std::make_unique<ImageView>(this);
    hidden->hide();
    auto *picture = new PictureDocument(qzl::imaging::UndoStore::kDefaultBudget, hidden.get());
    hidden->setDocument(picture);

    // The window keeps the cropped picture.
    ActionListUpdate();
    ActionImageCropSelection->trigger();
    image->SetColorMode(2);

    const int target = CatalogueTargetDpi();
    const PictureDocument &active = *image->Document;
    QImage resampled;
    qzl::catalogue::ResampleToDpi(active.image(), active.io().dpiX, QString(), resampled, target);
    picture->setImage(resampled, active.alphaEnabled());
    SetImageMetadata(*picture);
    picture->setDpi(target, target);

    models->SavingNewModel = true;
    models->SaveAsNewModel(QFileInfo(image->FileName).completeBaseName(), *hidden, MaskID);
}
