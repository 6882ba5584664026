#pragma once
// The main window's bridge into the catalogue: the models editor, the catalogue's general settings, the
// print and page-settings wizards, and "Save as New Model" for the active picture. The main window owns
// it; its actions are the main window's children. It works on what it is handed and tells the window by
// signals.
#include <QObject>

#include <functional>

class ActivePicture;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;
struct SettingsCore;

namespace qzl::catalogue {
class TFMainQZK;
class TFSettingsQZK;
}

// What the bridge works with.
struct CatalogueParts
{
    // The parent of the catalogue's forms and of the actions.
    QWidget *window = nullptr;
    // The picture "Save as New Model" stores.
    ActivePicture *active = nullptr;
    // The settings as they stand when a picture is stored (they decide its resolution).
    std::function<const SettingsCore &()> settings;
    // The mask of the capture process: a new model stores it with its picture.
    std::function<qint32()> currentMaskId;
    // The active picture keeps only its selection, as "Crop" does; done when it returns.
    std::function<void()> cropActivePicture;
};

class MainCatalogue : public QObject
{
    Q_OBJECT
public:
    explicit MainCatalogue(CatalogueParts parts);
    ~MainCatalogue() override;
    MainCatalogue(const MainCatalogue &) = delete;
    MainCatalogue &operator=(const MainCatalogue &) = delete;

    // The catalogue menu, put before the Help menu of `bar`, and "Save as New Model" in the File menu
    // before `fileMenuPlace`. The actions start enabled only when the catalogue is ready.
    void CreateActions(QMenuBar *bar, QMenu *fileMenu, QAction *fileMenuPlace, bool catalogueReady);
    // The catalogue module the start-up opened; null before, and once it goes.
    void SetCatalogue(qzl::catalogue::TFMainQZK *module) { m_catalogue = module; }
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

signals:
    // The models editor handed back a model's picture: it is to be opened in an image window.
    void pictureChosen(const QString &fileName);

private:
    CatalogueParts m_parts;
    qzl::catalogue::TFMainQZK *m_catalogue = nullptr;
    QAction *ActionCatModels = nullptr, *ActionCatSetup = nullptr, *ActionCatPrint = nullptr,
            *ActionCatPageSettings = nullptr, *ActionFileSaveToCat = nullptr;
    qzl::catalogue::TFSettingsQZK *m_catalogueSettingsForm = nullptr;
};
