#pragma once
// The main window as its bridge into the catalogue sees it: the catalogue module, the active picture
// and the settings that decide how it is stored, the picture commands "Save as New Model" runs first,
// and the mask the picture was taken with. The main window implements it.
#include <QtGlobal>

class ActivePicture;
class QAction;
class QMenu;
class QMenuBar;
class QString;
class QWidget;
class TFImage;
struct SettingsCore;

namespace qzl::catalogue {
class TFMainQZK;
}
namespace qzl::imaging {
class PictureDocument;
}

class CatalogueSite
{
public:
    // The main window: the parent of the catalogue's forms.
    virtual QWidget *SiteWindow() = 0;
    virtual QMenuBar *MenuBar() = 0;
    // The File menu, and its item the picture's file commands go before.
    virtual QMenu *FileMenu() = 0;
    virtual QAction *FileMenuPlace() = 0;
    // The catalogue module; null until the start-up opened it.
    virtual qzl::catalogue::TFMainQZK *Catalogue() const = 0;
    virtual bool CatalogueIsReady() const = 0;
    virtual ActivePicture &Active() = 0;
    virtual const SettingsCore &Settings() const = 0;
    virtual TFImage *OpenImageWindow(const QString &fileName) = 0;
    // The active picture keeps only its selection, as "Crop" does.
    virtual void CropActivePicture() = 0;
    // The program's name, version and the picture's resolution written into a picture's metadata.
    virtual void SetImageMetadata(qzl::imaging::PictureDocument &document) = 0;
    // The mask of the capture process: a new model stores it with its picture.
    virtual qint32 CurrentMaskId() const = 0;

protected:
    ~CatalogueSite() = default;
};
