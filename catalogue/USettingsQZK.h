#pragma once
// The catalogue's general settings (the one row of AA_CONFIGURATION): defaults for a new row, a cached
// copy that the program reads through getters, and the checks around each post. The "General
// Settings" form binds its widgets to this core.
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace qzl::data {
class DataSet;
}

namespace qzl::catalogue {

class TFMainQZK;

// The sample company block written by the defaults (RTF, code page 1252); the workstation's repair of
// an "err" marker uses the same text.
extern const char *const kSampleCompanyData;

// A settings error with the text the program shows.
class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The masks the "..." buttons write (regular-expression masks of the grid editors).
QString WeightMask(const QLocale &locale);
QString PriceMask(const QLocale &locale);
// The first paper whose name contains "A4" (exact case), else the first paper, else "".
QString DefaultPaperName(const QStringList &papers);
// The picture folder a stored DEFAULT_IMAGE_PATH names in this data folder. A path relative to the
// data folder (how the default, "Images", is stored) lies in it, wherever the data folder is; an empty
// one is the default. An absolute "…/Images" that is another data folder's default (the form older
// catalogues stored, still named in a copy, a moved folder or a restore elsewhere) is this data
// folder's own "Images"; any other absolute folder stays as the user chose it.
QString ImageFolderOfDataFolder(const QString &stored);
// What DEFAULT_IMAGE_PATH stores for a folder the user chose: relative to the data folder when it lies
// inside it (so that it goes with a copy of the data folder), else the folder as chosen.
QString StoredImageFolder(const QString &chosen);

class GeneralSettingsCore
{
public:
    struct Environment
    {
        std::function<QStringList()> paperNames;  // the default printer's papers, in its order
        QLocale locale = QLocale::system();       // decimal separator and currency symbol
        std::function<bool()> formVisible = [] { return false; };
        std::function<bool(const QString &question)> askYesNo = [](const QString &) { return true; };
        static Environment standard();
    };

    GeneralSettingsCore(TFMainQZK &module, Environment environment);
    ~GeneralSettingsCore();
    // The creation sequence: reopen the settings dataset, apply the defaults, read the settings.
    // Kept apart from the constructor so that a failing read leaves a usable object.
    void OnCreate();

    data::DataSet &IBDataSetSettings() { return *m_dataSet; }

    void ApplyDefaults();
    void ReadSettings();
    bool PageSettingsExist();
    bool FieldChanged(const QString &column) const;
    // The check before every post; false cancels the post.
    bool ConfirmDetailChange();

    bool DefaultsFailed = false;
    QStringList ChangedFields;

    QString GetDefaultImagePath() const { return m_defaultImagePath; }
    QString GetSelectionsPath() const;
    QString GetPaperName() const { return m_paperName; }
    QString GetFontName() const { return m_fontName; }
    qint16 GetPaperOrientation() const { return m_paperOrientation; }
    qint16 GetFontSize() const { return m_fontSize; }
    qint16 GetFontAlignment() const { return m_fontAlignment; }
    qint16 GetDataPosition() const { return m_dataPosition; }
    qint16 GetDataWidthType() const { return m_dataWidthType; }
    qint16 GetDataWidth() const { return m_dataWidth; }
    qint16 GetDataOnWholeRow() const { return m_dataOnWholeRow; }
    qint16 GetPictureShowBorder() const { return m_pictureShowBorder; }
    QString GetPageTemplateXml() const { return m_pageTemplateXml; }
    QString GetCompanyData() const { return m_companyData; }
    QString GetCompanyLogoFilePath() const { return m_companyLogoFilePath; }
    QString GetGeneralNotes() const { return m_generalNotes; }
    // For n outside 1-5 the caller's text stays as it was.
    void GetModelDetailDescription(int n, QString &text) const;
    void GetModelDetailEditMask(int n, QString &text) const;
    QString GetModelDetailsDescription() const { return m_modelDetailsDescription; }

    void SetPaperName(const QString &v) { m_paperName = v; }
    void SetFontName(const QString &v) { m_fontName = v; }
    void SetPaperOrientation(qint16 v) { m_paperOrientation = v; }
    void SetFontSize(qint16 v) { m_fontSize = v; }
    void SetFontAlignment(qint16 v) { m_fontAlignment = v; }
    void SetDataPosition(qint16 v) { m_dataPosition = v; }
    void SetDataWidthType(qint16 v) { m_dataWidthType = v; }
    void SetDataWidth(qint16 v) { m_dataWidth = v; }
    void SetDataOnWholeRow(qint16 v) { m_dataOnWholeRow = v; }
    void SetPictureShowBorder(qint16 v) { m_pictureShowBorder = v; }
    void SetPageTemplateXml(const QString &v) { m_pageTemplateXml = v; }
    void SetCompanyData(const QString &v) { m_companyData = v; }
    void SetCompanyLogoFilePath(const QString &v) { m_companyLogoFilePath = v; }
    void SetGeneralNotes(const QString &v) { m_generalNotes = v; }
    void SetModelDetailDescription(int n, const QString &v);
    void SetModelDetailEditMask(int n, const QString &v);
    void SetModelDetailsDescription(const QString &v) { m_modelDetailsDescription = v; }

    Environment &environment() { return m_env; }

private:
    TFMainQZK &m_module;
    Environment m_env;
    std::unique_ptr<data::DataSet> m_dataSet;

    QString m_defaultImagePath, m_paperName, m_fontName, m_pageTemplateXml, m_companyData,
        m_companyLogoFilePath, m_generalNotes, m_modelDetailsDescription;
    QString m_modelDetailDescription[5], m_modelDetailEditMask[5];
    qint16 m_paperOrientation = 0, m_fontSize = 0, m_fontAlignment = 0, m_dataPosition = 0,
           m_dataWidthType = 0, m_dataWidth = 0, m_dataOnWholeRow = 0, m_pictureShowBorder = 0;
};

}  // namespace qzl::catalogue
