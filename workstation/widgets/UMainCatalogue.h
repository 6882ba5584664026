#pragma once
// The main window's bridge into the catalogue: the models editor, the catalogue's general settings, the
// print and page-settings wizards, and "Save as New Model" for the active picture. The main window owns
// it; its actions are the main window's children.
#include <QObject>

class CatalogueSite;
class QAction;

namespace qzl::catalogue {
class TFSettingsQZK;
}

class MainCatalogue
{
public:
    explicit MainCatalogue(CatalogueSite &site);
    ~MainCatalogue();
    MainCatalogue(const MainCatalogue &) = delete;
    MainCatalogue &operator=(const MainCatalogue &) = delete;

    // The catalogue menu and "Save as New Model" in the File menu.
    void CreateActions();
    // The catalogue's settings form: created on first use with the module's settings, kept and only
    // shown.
    qzl::catalogue::TFSettingsQZK *CatalogueSettingsForm();
    // The form once it is made, else null.
    qzl::catalogue::TFSettingsQZK *MadeCatalogueSettingsForm() const { return m_catalogueSettingsForm; }
    void FreeCatalogueForms();
    void ActionCatModelsExecute();
    void ActionCatSetupExecute();
    void ActionCatPrintExecute();
    void ActionCatPageSettingsExecute();
    void ActionFileSaveToCatExecute();
    // The resolution "Save as New Model" stores the active picture at.
    int CatalogueTargetDpi() const;

private:
    CatalogueSite &m_site;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
    QAction *ActionCatModels = nullptr, *ActionCatSetup = nullptr, *ActionCatPrint = nullptr,
            *ActionCatPageSettings = nullptr, *ActionFileSaveToCat = nullptr;
    qzl::catalogue::TFSettingsQZK *m_catalogueSettingsForm = nullptr;
};
