#pragma once
// The logic of the models editor (TFModels), apart from its widgets: the models with their
// descriptions and details on the shared transaction, the posting rules (upper-case code, keys from the
// generators, the picture named after the code), choosing and checking pictures, saving a new model
// from a picture, and the checks made when the editor closes. The form binds its controls to the
// datasets held here; the data import drives the same datasets hidden.
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace qzl::imaging {
class PictureDocument;
}

namespace qzl::catalogue {

class TFMainQZK;
class PictureMoves;

// The editor's resource texts (ids 22000-22199); call once at start-up.
void registerModelsStrings();

enum ModelsStringId {
    rsModelsCaption = 22000,
    rsModelsMain,
    rsModelsImageOutside,
    rsModelsImageMismatch,
    rsModelsImageMismatchLine,
    rsModelsImageMismatchEnd,
    rsModelsImageSizeUnknown,
    rsModelsSelectMaskFirst,
    rsModelsDataModified,
    rsModelsWithoutDetails,
    rsModelsGreater,
    rsModelsSmaller,
    rsModelsLanguage,
    rsModelsDetails,
    rsModelsDataImport,
    rsModelsDataExport,
    rsModelsOk,
    rsModelsImageNotCopied,
    rsModelsCodeExists,
    rsModelsReplacePicture,
    rsModelsNewCode,
};

// What to do with a new model's picture whose code another model has (Save as New Model).
enum ExistingCodeChoice {
    ecCancel = 0,         // save nothing
    ecReplacePicture = 1, // the picture becomes that model's
    ecNewCode = 2,        // a new model under a code still to be typed
};

// Dialog results as the editor returns them.
enum ModelsDialogResult { mrOk = 1, mrCancel = 2, mrIgnore = 5 };

// What a picture check computes: the printed size in centimetres (counted with 2.532 cm per inch),
// the mask's size in centimetres and the deviations in per cent.
struct MaskDeviation
{
    double w = 0, h = 0;   // picture
    double mw = 0, mh = 0; // mask
    double dw = 0, dh = 0; // per cent
    bool sizeKnown() const { return w != 0 && h != 0; }
    bool fits() const { return dw <= 10 && dh <= 10; }
};
MaskDeviation MeasureAgainstMask(int widthPx, int heightPx, int dpiX, int dpiY, int maskWidthMm,
                                 int maskHeightMm);
// The warning shown for a picture that does not fit its mask (`maskText` is the mask control's text).
QString MaskMismatchText(const MaskDeviation &d, const QString &maskText);

// The picture's path below the image folder: the folder with a trailing "/" + `relative`, where a
// stored "\" counts as a folder delimiter.
// A model code as it is stored: its letters in upper case where the catalogue's character set holds
// the capital as one letter; a letter whose capital it lacks (the micro sign, whose capital is a
// Greek letter) or that capitalises to two letters (the sharp s) stays as typed, so that a letter
// the character set cannot store is named as the user typed it.
QString ModelCodeUpper(const QString &code);
QString ImagePathOf(const QString &imageFolder, const QString &relative);
// Whether `relative` names an existing file inside the image folder ("." and ".." resolved).
bool PictureFileInFolder(const QString &imageFolder, const QString &relative);
// The same as the files will be once the planned picture moves are made.
bool PictureFileInFolder(const QString &imageFolder, const QString &relative, const PictureMoves &moves);

// At the catalogue's start: removes the pictures Save as New Model wrote that stayed without a model
// (the program was killed before the editor closed).
void DropLeftNewModelPictures(TFMainQZK &main);

class ModelsEditorCore
{
public:
    // What the editor shows and asks; every member has a silent default.
    struct Environment
    {
        std::function<int(const QString &)> warningCancelIgnore; // mrCancel or mrIgnore
        std::function<void(const QString &)> warningOk;
        std::function<bool(const QString &)> confirmYesNo;
        std::function<bool(const QString &)> warningYesNo;
        std::function<void(bool busy)> setBusy; // the hourglass
        // The picture-file dialog, preset with a file name; an empty answer means cancelled.
        std::function<QString(const QString &preset)> chooseImageFile;
        std::function<QDateTime()> now;
        std::function<bool()> formVisible;    // whether the form is showing
        std::function<void()> focusModelCode; // a new row while the form is visible
        std::function<void()> showModal;      // shows the form modally (SaveAsNewModel)
        // A new model's picture names a code that model `code` already has: one of ExistingCodeChoice.
        // Unset, nothing is saved.
        std::function<int(const QString &code)> codeExists;
    };

    ModelsEditorCore(TFMainQZK &main, Environment environment);
    ~ModelsEditorCore();
    ModelsEditorCore(const ModelsEditorCore &) = delete;
    ModelsEditorCore &operator=(const ModelsEditorCore &) = delete;

    // ---- datasets ----
    data::DataSet IBDataSetModels;
    data::DataSet IBDataSetDescriptions;
    data::DataSet IBDataSetModelsSpecs;
    data::DataSet IBDataSetSpecs;
    data::DataSet IBDataSetMasks;
    data::Query IBDataSetSelectedMask;
    data::Query IBQueryModelsAutoFind;
    data::Query IBQueryModelsWithNoDetails;
    data::Query IBQueryFamiliesLookUp;
    data::Query IBQueryGroupsLookUp;
    data::Query IBQuerySubGroupsLookUp;

    // ---- fields ----
    bool SavingNewModel = false;
    QString SelectedImageFile;
    QString NewModelImageName;

    // Posts and deletes of models, descriptions and details commit with retaining while this is on.
    // The data import turns it off to keep its whole run in a transaction of its own.
    bool CommitAfterPost = true;
    // Runs every dataset, and the picture moves' look-ups, in `tx` instead of the catalogue's shared
    // transaction (before the datasets open); Commit then commits `tx`.
    void UseTransaction(data::Transaction &tx);
    // The picture renames and copies of posted models, made once their posts are committed.
    PictureMoves &PictureFiles() const { return *m_moves; }
    // Commits the editor's transaction with retaining, then makes the planned picture moves.
    void Commit();

    // FormCreate's data part: reopens the datasets, clears SelectedImageFile, opens the lookups.
    void Create();

    QString ImageFolder() const; // the settings' image folder
    // Commit with retaining; close models, descriptions, details, detail kinds and masks; open again.
    void ReopenDatasets();
    // True when the models dataset edits or inserts and the user wants the changes saved.
    bool ConfirmSaveChanges();
    // Whether the form may close (asks about the first model without descriptions or details).
    bool CheckModelsWithoutDetails();
    // Makes the model with this code current, discarding a pending edit or insert; false when none.
    bool FindModel(const QString &code);
    // Makes the model with this ID current (after the model picker's OK).
    bool GoToModel(int id);

    // Checks a picture file against the current model's mask: mrOk, or the user's mrCancel/mrIgnore.
    int CheckImageAgainstMask(const QString &fileName);
    // Chooses a picture for the current model.
    void PickImage();
    // The mask button: warns when no mask is chosen, else picks a picture.
    void OpenImage();
    void DeleteImage();
    // Posts a pending edit and returns the picture's full path for the workstation.
    QString StartQZL();
    // Writes the picture into the image folder under a time-stamp name, starts a new model with it and,
    // unless the mask check is cancelled, shows the form. A code another model has is not taken: the
    // user chooses (env.codeExists) to give that model this picture, to type a new code, or to save
    // nothing. A picture that ends with no model is removed.
    void SaveAsNewModel(const QString &modelCode, const imaging::PictureDocument &picture, int maskId);
    // FormClose: saves or drops pending changes, removes a time-stamp picture no model uses.
    void FormClose();

    // The grids of descriptions and details.
    void DescriptionsEntered();
    void DescriptionsLeft();
    void DetailsEntered();
    void DetailsLeft();
    // The detail-kind editor returned this kind for the current detail row.
    void SpecChosen(int specId);
    // The families editor closed: the three lookups are reopened.
    void FamiliesEdited();
    // The model code control was left with this text. A new model of a picture whose code another
    // model has is kept: the user chooses as in SaveAsNewModel (Cancel keeps the row as typed).
    void ModelCodeLeft(const QString &typedCode);

    // The text of the mask control: MASK_DESCR of the current model's mask, empty when none.
    QString MaskText();
    // Whether the family, group and subgroup controls show an entry for the current model's values.
    bool FamilyShown();
    bool GroupShown();
    bool SubGroupShown();

    bool Editing() const;

private:
    bool beforeModelPost();
    // The ID of the model whose code is `code`, 0 when none.
    int modelWithCode(const QString &code);
    // The new model's picture goes, unless a model names it.
    void dropNewModelPicture();
    void calcModel();
    void syncLookups();
    void postIfEditing(data::DataSet &ds);
    int nextId(const char *generator);

    TFMainQZK &m_main;
    Environment m_env;
    bool m_syncing = false;
    // The key of each generator the editor draws from, prepared once (rows are keyed one by one,
    // thousands of times in an import).
    std::map<QString, std::unique_ptr<data::Sql>> m_generators;
    std::unique_ptr<PictureMoves> m_moves;
    // The post under way planned a picture move; the row's old picture.
    bool m_planned = false;
    QVariant m_plannedFrom;
};

} // namespace qzl::catalogue
