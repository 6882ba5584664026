/*
 * Implements the settings core over the single AA_CONFIGURATION row, plus free helpers that build
 * edit masks, pick a default paper and map the stored picture folder to and from the data folder.
 * The constructor wires the dataset: ConfirmDetailChange checks each post first, and after it the
 * cached copy is reread and the work committed retaining. Edits to caption columns are recorded in
 * ChangedFields. OnCreate must run after construction: it reopens the dataset, builds the update
 * statement, fills defaults into a row with no font yet, then reads every column into the getters'
 * members.
 */
#include "catalogue/USettingsQZK.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"

#include "platform/data/DataSet.h"
#include "platform/data/Query.h"
#include "platform/report/Papers.h"

#include "base/Folders.h"
#include "base/ResStr.h"

#include <QDir>

namespace qzl::catalogue {

// RTF text for COMPANY_DATA, written through fromLatin1; it is declared extern in the header so
// other code writes the same block.
const char *const kSampleCompanyData =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fswiss\\fcharset0 MS Sans Serif;}}\r\n"
    "\\viewkind4\\uc1\\pard\\b\\f0\\fs20 Your Company Name\\b0\\par\r\n"
    "Jewellery Catalogue Department\\par\r\n"
    "1 Example Street\\par\r\n"
    "00000 Sample Town\\par\r\n"
    "www.example.com\\par\r\n"
    "catalogue@example.com\\par\r\n"
    "\\f1\\fs16\\par\r\n"
    "}\r\n";

namespace {

// The five model-detail captions and the details title. An edit of any of them is recorded in
// ChangedFields, and once page settings exist it must be confirmed before the post.
const char *const kCaptionColumns[] = {"MODEL_DETAIL_DESCRIPTION1", "MODEL_DETAIL_DESCRIPTION2",
                                       "MODEL_DETAIL_DESCRIPTION3", "MODEL_DETAIL_DESCRIPTION4",
                                       "MODEL_DETAIL_DESCRIPTION5", "MODEL_DETAILS_DESCRIPTION"};

// The separator as a literal of the mask's regular expression: "." must match only a dot.
QString maskLiteral(const QString &text)
{
    // Every character with a meaning in a regular expression; each one is escaped with a
    // backslash, so a "." separator becomes "\." while "," passes unchanged.
    static const QString special = QStringLiteral(".^$|?*+()[]{}\\");
    QString out;
    for (QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Sets a column only with a value that fits it: a text longer than its column fails here (and is
// then handled by the caller) instead of failing the whole post later.
void setFitting(data::DataSet &ds, const QString &column, const QString &value)
{
    data::Field f = ds.fieldByName(column);
    // Only text columns are checked, by character count against the column size: a 20-character
    // value in a 16-character column throws SettingsError, which ApplyDefaults catches.
    if ((f.type() == data::FieldType::VarChar || f.type() == data::FieldType::Char) &&
        value.size() > f.size())
        throw SettingsError(QStringLiteral("%1: value too long").arg(column));
    f.setValue(value);
}

}  // namespace

QString WeightMask(const QLocale &locale)
{
    // With a "." decimal point the result is 'g. '\d+\.*\d+; with "," it is 'g. '\d+,*\d+.
    return QStringLiteral("'g. '\\d+") + maskLiteral(locale.decimalPoint()) + QStringLiteral("*\\d+");
}

QString PriceMask(const QLocale &locale)
{
    // Same shape as WeightMask, with the locale's currency symbol and a space quoted as the prefix
    // in place of "g. ".
    return QStringLiteral("'") + locale.currencySymbol() + QStringLiteral(" '\\d+") +
           maskLiteral(locale.decimalPoint()) + QStringLiteral("*\\d+");
}

QString DefaultPaperName(const QStringList &papers)
{
    // The first match in list order wins, matched case-sensitively; an empty list gives an empty
    // string.
    for (const QString &p : papers)
        if (p.contains(QLatin1String("A4"), Qt::CaseSensitive))
            return p;
    return papers.isEmpty() ? QString() : papers.first();
}

GeneralSettingsCore::Environment GeneralSettingsCore::Environment::standard()
{
    Environment env;
    // Only paperNames is set here; locale stays QLocale::system(), and formVisible and askYesNo
    // keep their defaults (never visible, always yes).
    env.paperNames = [] { return report::paperService().defaultPrinterPaperNames(); };
    return env;
}

GeneralSettingsCore::GeneralSettingsCore(TFMainQZK &module, Environment environment)
    : m_module(module), m_env(std::move(environment)), m_dataSet(new data::DataSet(module.IBDatabase))
{
    data::DataSet &ds = *m_dataSet;
    ds.setSelectSql(QStringLiteral("select * from AA_CONFIGURATION"));
    // The result of beforePost decides whether the post goes on; ConfirmDetailChange returns false
    // only when a question is asked and declined, or no askYesNo hook exists.
    ds.beforePost = [this] { return ConfirmDetailChange(); };
    // After each post the cached members are reloaded and the work is committed retaining, so the
    // dataset stays open.
    ds.afterPost = [this] {
        ReadSettings();
        m_module.CommitRetaining();
    };
    // Names are matched without regard to case but stored in the list's own spelling, each one
    // once.
    ds.onFieldChanged = [this](const QString &field) {
        for (const char *c : kCaptionColumns)
            if (field.compare(QLatin1String(c), Qt::CaseInsensitive) == 0 &&
                !ChangedFields.contains(QLatin1String(c)))
                ChangedFields << QLatin1String(c);
    };
}

GeneralSettingsCore::~GeneralSettingsCore() = default;

void GeneralSettingsCore::OnCreate()
{
    DefaultsFailed = false;
    ChangedFields.clear();
    data::DataSet &ds = *m_dataSet;
    // Closed and reopened so that the row and field definitions are current before the update
    // statement is built from them.
    ds.close();
    ds.open();
    // The row is found by its old VERSION and SUBVERSION; every column is written.
    QStringList sets;
    // Calculated fields have no column, so they are left out of the SET list.
    for (int i = 0; i < ds.fieldCount(); ++i)
        if (!ds.fieldDef(i).calculated)
            sets << QStringLiteral("%1 = :%1").arg(ds.fieldDef(i).name);
    // With fields VERSION and FONT_NAME the statement reads: update AA_CONFIGURATION set VERSION =
    // :VERSION, FONT_NAME = :FONT_NAME where VERSION = :OLD_VERSION and SUBVERSION =
    // :OLD_SUBVERSION.
    ds.setModifySql(QStringLiteral("update AA_CONFIGURATION set %1 where VERSION = :OLD_VERSION and "
                                   "SUBVERSION = :OLD_SUBVERSION")
                        .arg(sets.join(QStringLiteral(", "))));
    // Defaults come before the read so that a new row is cached with them; a SettingsError from
    // ReadSettings leaves OnCreate.
    ApplyDefaults();
    ReadSettings();
}

void GeneralSettingsCore::ApplyDefaults()
{
    data::DataSet &ds = *m_dataSet;
    // Every failure is caught here: ApplyDefaults never throws and reports only through
    // DefaultsFailed.
    try {
        if (!ds.active())  // a hard commit elsewhere closed it
            ds.open();
        // The last row is examined; a non-empty FONT_NAME marks it as already filled, so the
        // defaults are written at most once.
        ds.last();
        if (!ds.fieldByName(QStringLiteral("FONT_NAME")).asString().isEmpty())
            return;
        bool failed = false;
        // Controls stay disabled during the field writes and are enabled again after the post
        // attempt.
        ds.disableControls();
        try {
            ds.edit();
            // The folder keeps its one name whatever the language: "Images" of the data folder,
            // stored relative to it so that it names the folder of whichever data folder holds the
            // catalogue (a copy, a restore elsewhere), in letters any code page holds.
            setFitting(ds, QStringLiteral("DEFAULT_IMAGE_PATH"), builtinResStr(rsImages));
            // A paper name that does not fit, or a failing printer query, leaves PAPER_NAME unset
            // without marking the defaults as failed.
            try {
                setFitting(ds, QStringLiteral("PAPER_NAME"),
                           DefaultPaperName(m_env.paperNames ? m_env.paperNames() : QStringList()));
            } catch (...) {
            }
            ds.setField(QStringLiteral("PAPER_ORIENTATION"), 0);
            ds.setField(QStringLiteral("FONT_NAME"), QStringLiteral("Arial"));
            ds.setField(QStringLiteral("FONT_SIZE"), 12);
            ds.setField(QStringLiteral("FONT_ALIGNMENT"), 0);
            ds.setField(QStringLiteral("DATA_POSITION"), 1);
            ds.setField(QStringLiteral("DATA_WIDTH_TYPE"), 0);
            ds.setField(QStringLiteral("DATA_WIDTH"), 0);
            ds.setField(QStringLiteral("PICTURE_SHOW_BORDER"), -1);
            ds.setField(QStringLiteral("DATA_ON_WHOLE_ROW"), 0);
            // Captions and masks pair by index: detail 1 gets the weight mask, details 3 and 4 the
            // price mask, details 2 and 5 an empty mask.
            const int captions[5] = {rsWeight, rsSize, rsSellingPrice1, rsSellingPrice2, rsSupplierName};
            for (int i = 0; i < 5; ++i)
                ds.setField(QStringLiteral("MODEL_DETAIL_DESCRIPTION%1").arg(i + 1), resStr(captions[i]));
            const QString masks[5] = {WeightMask(m_env.locale), QString(), PriceMask(m_env.locale),
                                      PriceMask(m_env.locale), QString()};
            for (int i = 0; i < 5; ++i)
                ds.setField(QStringLiteral("MODEL_DETAIL_EDITMASK%1").arg(i + 1), masks[i]);
            ds.setField(QStringLiteral("MODEL_DETAILS_DESCRIPTION"), resStr(rsMetalTitle));
            // If either the company block or the logo path cannot be set, both columns get "err"
            // instead, so the row can still be posted.
            try {
                ds.setField(QStringLiteral("COMPANY_DATA"), QString::fromLatin1(kSampleCompanyData));
                setFitting(ds, QStringLiteral("COMPANY_LOGO_FILE_PATH"),
                           resourcePath(QStringLiteral("CompanyLogo.jpg")));
            } catch (...) {
                ds.setField(QStringLiteral("COMPANY_DATA"), QStringLiteral("err"));
                ds.setField(QStringLiteral("COMPANY_LOGO_FILE_PATH"), QStringLiteral("err"));
            }
        } catch (...) {
            failed = true;
        }
        // Posted also when a default above failed.
        try {
            if (ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert)
                ds.post();
        } catch (...) {
            failed = true;
            // The stored row stays as it was, so that the next call starts again from it.
            ds.cancel();
        }
        ds.enableControls();
        // Only set here, never cleared; OnCreate clears it before calling.
        if (failed)
            DefaultsFailed = true;
    } catch (...) {
        DefaultsFailed = true;
    }
}

QString ImageFolderOfDataFolder(const QString &stored)
{
    const QString images = builtinResStr(rsImages);
    const QString own = dataPath(images);
    if (stored.trimmed().isEmpty())
        return own;
    if (!QDir::isAbsolutePath(stored))
        return QDir::cleanPath(QDir(dataDir()).absoluteFilePath(stored));
    // Older catalogues stored their default as an absolute path. Such a path names this data folder's
    // pictures only when it is this data folder's: one whose folder is gone, or whose parent holds a
    // catalogue (the data folder it was copied or restored from), is another data folder's "Images".
    const QFileInfo info(QDir::cleanPath(stored));
    // Only a folder whose last name is exactly the built-in images name can be another data
    // folder's default; any other absolute path is kept as chosen.
    if (info.fileName() != images)
        return stored;
    // Example: ".../Old/Images" gives this data folder's Images when that folder is missing or
    // ".../Old/QZK.dat" exists; otherwise it is kept.
    if (!info.isDir() || QFileInfo(QDir(info.path()).filePath(QStringLiteral("QZK.dat"))).isFile())
        return own;
    return stored;
}

QString StoredImageFolder(const QString &chosen)
{
    // Blank or already relative input is stored unchanged.
    if (chosen.trimmed().isEmpty() || !QDir::isAbsolutePath(chosen))
        return chosen;
    const QString folder = QDir::cleanPath(chosen);
    const QString data = QDir::cleanPath(dataDir());
    if (folder == data)
        return QStringLiteral(".");
    // The added "/" keeps a sibling such as /data2 from counting as inside /data; with data folder
    // /data, "/data/Images/x" is stored as "Images/x".
    if (folder.startsWith(data + QLatin1Char('/')))
        return folder.mid(data.size() + 1);
    return chosen;
}

void GeneralSettingsCore::ReadSettings()
{
    data::DataSet &ds = *m_dataSet;
    if (!ds.active())  // a hard commit elsewhere closed it
        ds.open();
    auto text = [&](const char *column) { return ds.fieldByName(QLatin1String(column)).asString(); };
    auto small = [&](const char *column) {
        // The large integer is narrowed to qint16, the type of the getters.
        return qint16(ds.fieldByName(QLatin1String(column)).asLargeInt());
    };
    // Resolved through ImageFolderOfDataFolder, so a blank or relative stored value becomes a path
    // inside this data folder.
    m_defaultImagePath = ImageFolderOfDataFolder(text("DEFAULT_IMAGE_PATH"));
    SetPaperName(text("PAPER_NAME"));
    SetFontName(text("FONT_NAME"));
    SetPageTemplateXml(text("PAGE_TEMPLATE_XML"));
    SetCompanyData(text("COMPANY_DATA"));
    SetCompanyLogoFilePath(text("COMPANY_LOGO_FILE_PATH"));
    SetGeneralNotes(text("GENERAL_NOTES"));
    for (int n = 1; n <= 5; ++n) {
        SetModelDetailDescription(
            n, ds.fieldByName(QStringLiteral("MODEL_DETAIL_DESCRIPTION%1").arg(n)).asString());
        SetModelDetailEditMask(n,
                               ds.fieldByName(QStringLiteral("MODEL_DETAIL_EDITMASK%1").arg(n)).asString());
    }
    SetModelDetailsDescription(text("MODEL_DETAILS_DESCRIPTION"));
    SetPaperOrientation(small("PAPER_ORIENTATION"));
    SetFontSize(small("FONT_SIZE"));
    SetFontAlignment(small("FONT_ALIGNMENT"));
    SetDataPosition(small("DATA_POSITION"));
    SetDataWidthType(small("DATA_WIDTH_TYPE"));
    SetDataWidth(small("DATA_WIDTH"));
    SetDataOnWholeRow(small("DATA_ON_WHOLE_ROW"));
    SetPictureShowBorder(small("PICTURE_SHOW_BORDER"));
    // The folder is made after every member is cached, so a failure throws SettingsError with the
    // cache filled but ChangedFields not yet cleared.
    if (!QDir().mkpath(m_defaultImagePath))
        throw SettingsError(resStr(rsCannotCreateDir) + QStringLiteral("\n\"") +
                            QDir::toNativeSeparators(m_defaultImagePath) + QLatin1Char('"'));
    // Cleared last: after a read the cache matches the row, so no caption counts as changed.
    ChangedFields.clear();
}

bool GeneralSettingsCore::PageSettingsExist()
{
    data::Sql q(m_module.IBDatabase);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM PAGE_SETTINGS"));
    q.execute();
    // True with at least one PAGE_SETTINGS row; ConfirmDetailChange asks only then.
    return q.value(QStringLiteral("COUNT")).toLongLong() > 0;
}

bool GeneralSettingsCore::FieldChanged(const QString &column) const
{
    return ChangedFields.contains(column, Qt::CaseInsensitive);
}

bool GeneralSettingsCore::ConfirmDetailChange()
{
    // A hidden form always posts; so does a visible one where only non-caption columns such as
    // FONT_NAME changed.
    if (!m_env.formVisible || !m_env.formVisible())
        return true;
    bool captionChanged = false;
    for (const char *c : kCaptionColumns)
        captionChanged = captionChanged || FieldChanged(QLatin1String(c));
    if (!captionChanged || !PageSettingsExist())
        return true;
    // Without an askYesNo hook the post is refused.
    return m_env.askYesNo && m_env.askYesNo(resStr(rsConfirmDetailChange));
}

QString GeneralSettingsCore::GetSelectionsPath() const
{
    // One folder for every language, so a language change never hides the saved selections.
    const QString path = dataPath(builtinResStr(rsSelections));
    // The result of mkpath is not checked; the path is returned either way.
    QDir().mkpath(path);
    return path;
}

void GeneralSettingsCore::GetModelDetailDescription(int n, QString &text) const
{
    // n is 1-based and maps to array index n-1; other values leave the output untouched.
    if (n >= 1 && n <= 5)
        text = m_modelDetailDescription[n - 1];
}

void GeneralSettingsCore::GetModelDetailEditMask(int n, QString &text) const
{
    if (n >= 1 && n <= 5)
        text = m_modelDetailEditMask[n - 1];
}

void GeneralSettingsCore::SetModelDetailDescription(int n, const QString &v)
{
    if (n >= 1 && n <= 5)
        m_modelDetailDescription[n - 1] = v;
}

void GeneralSettingsCore::SetModelDetailEditMask(int n, const QString &v)
{
    if (n >= 1 && n <= 5)
        m_modelDetailEditMask[n - 1] = v;
}

}  // namespace qzl::catalogue
