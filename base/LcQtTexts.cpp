#include "base/LcQtTexts.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTranslator>

#include <cstring>

namespace qzl {
namespace {

struct QtText
{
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
};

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

// Answers only the texts of the table, and only while the active language has a text for them;
// everything else falls through to Qt's own text.
class LcQtTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const int id = lcQtTextId(context, sourceText);
        if (id == 0)
            return {};
        return lcFindString(id).value_or(QString());
    }
};

}  // namespace

void registerLcQtStrings()
{
    std::vector<ResStrEntry> table;
    for (const QtText &t : kQtTexts)
        table.push_back({t.id, t.source});
    registerResStrings(kPlatformIds, table);
}

int lcQtTextId(const char *context, const char *sourceText)
{
    if (!context || !sourceText)
        return 0;
    QByteArray key(context);
    key += '\0';
    key += sourceText;
    return idsByText().value(key, 0);
}

void installLcQtTranslator()
{
    static QPointer<LcQtTranslator> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new LcQtTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

}  // namespace qzl
