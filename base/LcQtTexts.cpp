/*
 * Routes Qt's built-in dialog and button texts through the program's resource strings. The table
 * pairs each Qt translation context and English source text with a fixed id. registerLcQtStrings
 * registers those English texts under the ids, and idsByText turns the same table into a lookup
 * keyed by context and source. Once installLcQtTranslator has put LcQtTranslator on the
 * application, each Qt translate call first asks lcFindString for the routed id. For print-dialog
 * contexts only, it then asks Qt's own translation file for the active language's LCID, cached per
 * LCID by qtBaseTranslator; anything else gets an empty answer, so Qt falls back.
 */
#include "base/LcQtTexts.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qzl {
namespace {

// One routed text: the context Qt passes to translate and its exact English source, with mnemonic
// ampersands, placeholders and line breaks. Lookup matches both byte for byte, so a source
// differing by one character is not routed.
struct QtText
{
    // The resource-string id that lcFindString is asked for; 0 never appears here because
    // lcQtTextId returns 0 for a text the table does not route.
    int id;
    const char *context;
    const char *source;
};

// The ids are part of the language files made for this build: never renumber, only append.
const QtText kQtTexts[] = {
    // Standard buttons of dialog button boxes and message boxes.
    {3000, "QPlatformTheme", "OK"},
    {3001, "QPlatformTheme", "Save"},
    {3002, "QPlatformTheme", "Save All"},
    {3003, "QPlatformTheme", "Open"},
    {3004, "QPlatformTheme", "&Yes"},
    {3005, "QPlatformTheme", "Yes to &All"},
    {3006, "QPlatformTheme", "&No"},
    {3007, "QPlatformTheme", "N&o to All"},
    {3008, "QPlatformTheme", "Abort"},
    {3009, "QPlatformTheme", "Retry"},
    {3010, "QPlatformTheme", "Ignore"},
    {3011, "QPlatformTheme", "Close"},
    {3012, "QPlatformTheme", "Cancel"},
    {3013, "QPlatformTheme", "Discard"},
    {3014, "QPlatformTheme", "Help"},
    {3015, "QPlatformTheme", "Apply"},
    {3016, "QPlatformTheme", "Reset"},
    {3017, "QPlatformTheme", "Restore Defaults"},
    {3030, "QMessageBox", "Show Details..."},
    {3031, "QMessageBox", "Hide Details..."},
    // The file dialog.
    {3050, "QFileDialog", "Look in:"},
    {3051, "QFileDialog", "Back"},
    {3052, "QFileDialog", "Go back"},
    {3053, "QFileDialog", "Forward"},
    {3054, "QFileDialog", "Go forward"},
    {3055, "QFileDialog", "Parent Directory"},
    {3056, "QFileDialog", "Go to the parent directory"},
    {3057, "QFileDialog", "Create New Folder"},
    {3058, "QFileDialog", "Create a New Folder"},
    {3059, "QFileDialog", "List View"},
    {3060, "QFileDialog", "Change to list view mode"},
    {3061, "QFileDialog", "Detail View"},
    {3062, "QFileDialog", "Change to detail view mode"},
    {3063, "QFileDialog", "Sidebar"},
    {3064, "QFileDialog", "List of places and bookmarks"},
    {3065, "QFileDialog", "Files"},
    {3066, "QFileDialog", "Files of type:"},
    {3067, "QFileDialog", "File &name:"},
    {3068, "QFileDialog", "Directory:"},
    {3069, "QFileDialog", "Open"},
    {3070, "QFileDialog", "Save As"},
    {3071, "QFileDialog", "Find Directory"},
    {3072, "QFileDialog", "&Open"},
    {3073, "QFileDialog", "&Save"},
    {3074, "QFileDialog", "&Choose"},
    {3075, "QFileDialog", "All Files (*)"},
    {3076, "QFileDialog", "Directories"},
    {3077, "QFileDialog", "&Rename"},
    {3078, "QFileDialog", "&Delete"},
    {3079, "QFileDialog", "Show &hidden files"},
    {3080, "QFileDialog", "&New Folder"},
    {3081, "QFileDialog", "Recent Places"},
    {3082, "QFileDialog", "Could not delete directory."},
    {3083, "QFileDialog", "Are you sure you want to delete '%1'?"},
    {3084, "QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?"},
    {3085, "QFileDialog", "%1 already exists.\nDo you want to replace it?"},
    {3086, "QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given."},
    {3087, "QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given."},
    {3100, "QFileSystemModel", "Name"},
    {3101, "QFileSystemModel", "Size"},
    {3102, "QFileSystemModel", "Type"},
    {3103, "QFileSystemModel", "Date Modified"},
    {3104, "QFileSystemModel", "Computer"},
    {3105, "QAbstractFileIconProvider", "Drive"},
    {3106, "QAbstractFileIconProvider", "Folder"},
    // The print dialog with its printer properties and page set-up.
    {3200, "QPrintDialog", "Print"},
    {3201, "QPrintDialog", "&Print"},
    {3202, "QPrintDialog", "&Options >>"},
    {3203, "QPrintDialog", "&Options <<"},
    {3204, "QPrintDialog", "Print to File (PDF)"},
    {3205, "QPrintDialog", "Local file"},
    {3206, "QPrintDialog", "Write PDF file"},
    {3207, "QPrintDialog", "Automatic"},
    {3208, "QPrintDialog", "All Pages"},
    {3209, "QPrintDialog", "Odd Pages"},
    {3210, "QPrintDialog", "Even Pages"},
    {3211, "QPrintDialog", "Left to Right, Top to Bottom"},
    {3212, "QPrintDialog", "Left to Right, Bottom to Top"},
    {3213, "QPrintDialog", "Right to Left, Bottom to Top"},
    {3214, "QPrintDialog", "Right to Left, Top to Bottom"},
    {3215, "QPrintDialog", "Bottom to Top, Left to Right"},
    {3216, "QPrintDialog", "Bottom to Top, Right to Left"},
    {3217, "QPrintDialog", "Top to Bottom, Left to Right"},
    {3218, "QPrintDialog", "Top to Bottom, Right to Left"},
    {3219, "QPrintDialog", "%1 already exists.\nDo you want to overwrite it?"},
    {3220, "QPrintDialog", "%1 is a directory.\nPlease choose a different file name."},
    {3221, "QPrintDialog", "File %1 is not writable.\nPlease choose a different file name."},
    {3222, "QPrintDialog", "The 'From' value cannot be greater than the 'To' value."},
    {3223, "QPrintDialog", "Invalid Pages Definition"},
    {3224, "QPrintDialog", "%1 does not follow the correct syntax. Please use ',' to separate ranges and pages, '-' to define ranges and make sure ranges do not intersect with each other."},
    {3225, "QPrintDialog", "Options 'Pages Per Sheet' and 'Page Set' cannot be used together.\nPlease turn one of those options off."},
    {3226, "QPrintDialog", "Duplex Settings Conflicts"},
    {3227, "QPrintDialog", "There are conflicts in duplex settings. Do you want to fix them?"},
    {3228, "QPrintWidget", "Printer"},
    {3229, "QPrintWidget", "&Name:"},
    {3230, "QPrintWidget", "P&roperties"},
    {3231, "QPrintWidget", "Location:"},
    {3232, "QPrintWidget", "Preview"},
    {3233, "QPrintWidget", "Type:"},
    {3234, "QPrintWidget", "Output &file:"},
    {3235, "QPrintSettingsOutput", "Copies"},
    {3236, "QPrintSettingsOutput", "Print range"},
    {3237, "QPrintSettingsOutput", "Print all"},
    {3238, "QPrintSettingsOutput", "Pages from"},
    {3239, "QPrintSettingsOutput", "to"},
    {3240, "QPrintSettingsOutput", "Pages"},
    {3241, "QPrintSettingsOutput", "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9."},
    {3242, "QPrintSettingsOutput", "Current Page"},
    {3243, "QPrintSettingsOutput", "Selection"},
    {3244, "QPrintSettingsOutput", "Page Set:"},
    {3245, "QPrintSettingsOutput", "Output Settings"},
    {3246, "QPrintSettingsOutput", "Copies:"},
    {3247, "QPrintSettingsOutput", "Collate"},
    {3248, "QPrintSettingsOutput", "Reverse"},
    {3249, "QPrintSettingsOutput", "Options"},
    {3250, "QPrintSettingsOutput", "Color Mode"},
    {3251, "QPrintSettingsOutput", "Color"},
    {3252, "QPrintSettingsOutput", "Grayscale"},
    {3253, "QPrintSettingsOutput", "Double Sided Printing"},
    {3254, "QPrintSettingsOutput", "Off"},
    {3255, "QPrintSettingsOutput", "Long side binding"},
    {3256, "QPrintSettingsOutput", "Short side binding"},
    {3257, "QPrintPropertiesDialog", "Printer Properties"},
    {3258, "QPrintPropertiesDialog", "Job Options"},
    {3259, "QPrintPropertiesDialog", "Advanced Option Conflicts"},
    {3260, "QPrintPropertiesDialog", "There are conflicts in some advanced options. Do you want to fix them?"},
    {3261, "QPrintPropertiesDialog", "Page Setup Conflicts"},
    {3262, "QPrintPropertiesDialog", "There are conflicts in page setup options. Do you want to fix them?"},
    {3263, "QPrintPropertiesWidget", "Page"},
    {3264, "QPrintPropertiesWidget", "Advanced"},
    {3265, "QPrintPropertiesWidget", "There are conflicts in some options. Please fix them."},
    {3266, "QPrintPreviewDialog", "Page Setup"},
    {3267, "QPageSetupWidget", "Paper"},
    {3268, "QPageSetupWidget", "Page size:"},
    {3269, "QPageSetupWidget", "Width:"},
    {3270, "QPageSetupWidget", "Height:"},
    {3271, "QPageSetupWidget", "Paper source:"},
    {3272, "QPageSetupWidget", "Orientation"},
    {3273, "QPageSetupWidget", "Portrait"},
    {3274, "QPageSetupWidget", "Landscape"},
    {3275, "QPageSetupWidget", "Reverse landscape"},
    {3276, "QPageSetupWidget", "Reverse portrait"},
    {3277, "QPageSetupWidget", "Margins"},
    {3278, "QPageSetupWidget", "top margin"},
    {3279, "QPageSetupWidget", "left margin"},
    {3280, "QPageSetupWidget", "right margin"},
    {3281, "QPageSetupWidget", "bottom margin"},
    {3282, "QPageSetupWidget", "Page Layout"},
    {3283, "QPageSetupWidget", "Page order:"},
    {3284, "QPageSetupWidget", "Pages per sheet:"},
    {3285, "QPageSetupWidget", "Custom"},
    {3286, "QPageSetupWidget", "Millimeters (mm)"},
    {3287, "QPageSetupWidget", "Points (pt)"},
    {3288, "QPageSetupWidget", "Inches (in)"},
    {3289, "QCupsJobWidget", "Job"},
    {3290, "QCupsJobWidget", "Job Control"},
    {3291, "QCupsJobWidget", "Scheduled printing:"},
    {3292, "QCupsJobWidget", "Print Immediately"},
    {3293, "QCupsJobWidget", "Hold Indefinitely"},
    {3294, "QCupsJobWidget", "Day (06:00 to 17:59)"},
    {3295, "QCupsJobWidget", "Night (18:00 to 05:59)"},
    {3296, "QCupsJobWidget", "Second Shift (16:00 to 23:59)"},
    {3297, "QCupsJobWidget", "Third Shift (00:00 to 07:59)"},
    {3298, "QCupsJobWidget", "Weekend (Saturday to Sunday)"},
    {3299, "QCupsJobWidget", "Specific Time"},
    {3300, "QCupsJobWidget", "Billing information:"},
    {3301, "QCupsJobWidget", "Job priority:"},
    {3302, "QCupsJobWidget", "Banner Pages"},
    {3303, "QCupsJobWidget", "Start:"},
    {3304, "QCupsJobWidget", "End:"},
    {3305, "QCupsJobWidget", "None"},
    {3306, "QCupsJobWidget", "Standard"},
    {3307, "QCupsJobWidget", "Unclassified"},
    {3308, "QCupsJobWidget", "Confidential"},
    {3309, "QCupsJobWidget", "Classified"},
    {3310, "QCupsJobWidget", "Secret"},
    {3311, "QCupsJobWidget", "Top Secret"},
    {3312, "QCupsPrinterSupport", "Authentication Needed"},
    {3313, "QCupsPrinterSupport", "Authentication needed to use %1."},
    {3314, "QCupsPrinterSupport", "Authentication needed to use %1 on %2."},
    {3315, "QCupsPrinterSupport", "Username:"},
    {3316, "QCupsPrinterSupport", "Password:"},
};

// Built once, on the first call, as a function-local static. Context and source are joined by a
// NUL byte, so "QFileDialog"+"Open" (3069) stays apart from "QPlatformTheme"+"Open" (3003). A
// repeated pair would keep the later row's id, since insert replaces.
const QHash<QByteArray, int> &idsByText()
{
    static const QHash<QByteArray, int> ids = [] {
        QHash<QByteArray, int> h;
        for (const QtText &t : kQtTexts)
            h.insert(QByteArray(t.context) + '\0' + t.source, t.id);
        return h;
    }();
    return ids;
}

// The contexts of the print dialog, its printer properties and page set-up, paper names included.
bool isPrintContext(QByteArrayView context)
{
    // Prefix tests cover whole families such as QPrintDialog, QPrintSettingsOutput,
    // QPageSetupWidget and QCupsJobWidget; QPageSize must match exactly.
    return context.startsWith("QPrint") || context.startsWith("QPageSetup") || context == "QPageSize" ||
           context.startsWith("QCups") || context.startsWith("Print Device");
}

// Qt's own translation file of an LCID's language ("qtbase_<lang>.qm" in Qt's translations folder);
// null when the language has none or the file is not installed.
const QTranslator *qtBaseTranslator(int lcid)
{
    // One translator per LCID for the life of the program; the mutex serialises lookups in the
    // cache and the loading of new entries.
    static std::mutex lock;
    static std::map<int, std::unique_ptr<QTranslator>> loaded;
    std::lock_guard<std::mutex> hold(lock);
    auto found = loaded.find(lcid);
    if (found == loaded.end()) {
        const char *name = nullptr;
        // Only these LCIDs have a language name, and two of them map to "es", each with its own
        // translator. Any other LCID keeps name null and caches an empty translator, so no load is
        // tried again for it.
        switch (lcid) {
        case 1040: name = "it"; break;
        case 1034:
        case 3082: name = "es"; break;
        case 1031: name = "de"; break;
        case 1032: name = "el"; break;
        default: break;
        }
        // Kept even when nothing loaded: a translator destroyed here, inside a lookup, would wait
        // for the application's translator list that the lookup holds.
        auto translator = std::make_unique<QTranslator>();
        // A missing or unreadable file leaves the translator empty; the load result is dropped
        // because the empty state is what the return below tests.
        if (name)
            (void)translator->load(QStringLiteral("qtbase_") + QLatin1String(name),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        found = loaded.emplace(lcid, std::move(translator)).first;
    }
    // An empty translator (no language name, or no installed file) gives null, and the caller then
    // answers with an empty string.
    return found->second->isEmpty() ? nullptr : found->second.get();
}

// Answers the texts of the table while the active language has a text for them. The other texts of
// the print dialogs (paper names above all) come from Qt's own translation of the active language,
// where Qt has one. Everything else falls through to Qt's own text.
class LcQtTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // No file is ever loaded into this translator, so QTranslator's own test would call it empty;
    // this reports it as having content.
    bool isEmpty() const override { return false; }

    // Order: the table's id first, then Qt's own translation for print contexts, otherwise empty.
    // disambiguation and n reach only Qt's translator; the table ignores them, so every plural
    // form of a routed text gets the same string.
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        // A routed text is answered only when the active language has a string for its id. On
        // nullopt the lookup continues below, so a print text may still come from Qt's
        // translation.
        if (const int id = lcQtTextId(context, sourceText))
            if (std::optional<QString> text = lcFindString(id))
                return *text;
        // Texts outside the print contexts stop here with a null string, which lets Qt try its
        // other translators or keep its source text.
        if (!context || !sourceText || !isPrintContext(QByteArrayView(context)))
            return {};
        // The language is held by shared pointer for the rest of the call; with no active language
        // nothing is translated.
        const std::shared_ptr<const TLcf> language = currentLanguage();
        if (!language)
            return {};
        // Qt's translation file is chosen by the active language's LCID and is loaded on the first
        // request for that LCID.
        const QTranslator *qt = qtBaseTranslator(language->Lcid());
        return qt ? qt->translate(context, sourceText, disambiguation, n) : QString();
    }
};

}  // namespace

// Each table row becomes one entry of the strings registered under kPlatformIds, with Qt's English
// source as its text.
void registerLcQtStrings()
{
    std::vector<ResStrEntry> table;
    for (const QtText &t : kQtTexts)
        table.push_back({t.id, t.source});
    registerResStrings(kPlatformIds, table);
}

int lcQtTextId(const char *context, const char *sourceText)
{
    // Builds the same NUL-joined key as idsByText. A null context or source, or a pair not in the
    // table, gives 0.
    if (!context || !sourceText)
        return 0;
    QByteArray key(context);
    key += '\0';
    key += sourceText;
    return idsByText().value(key, 0);
}

void installLcQtTranslator()
{
    // The QPointer turns null when the translator is destroyed with its parent application, so a
    // later call with a new application installs again. While one lives, calls do nothing, and
    // without an application nothing is installed.
    static QPointer<LcQtTranslator> installed;
    if (installed || !QCoreApplication::instance())
        return;
    // Parented to the application, which owns it and deletes it with itself.
    installed = new LcQtTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

}  // namespace qzl
