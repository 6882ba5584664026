/*
 * Keeps QTableView column layouts in INI files per user profile. TdxqgQuantumGrid filters its
 * host's events: a non-spontaneous Show restores each child view's layout, from the profile's file
 * if there is one, else from the "_default" one, and a Close of the form stores the layouts back.
 * TdxqgBaseQuantumGrid holds the base path, the profile name and its folder, builds the file
 * names, and reads or writes each view through QSettings. For a frame host the filter is also put
 * on the enclosing window, because the frame gets no Close of its own.
 */
#include "foundation/widgets/dxQuantumGrid.h"

#include "base/DebugLog.h"
#include "foundation/nbDataSource.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QTableView>

#include <algorithm>

namespace {

// A column is named by its header's kFieldNameRole string, falling back to the display text;
// RestoreView matches a saved name to the first column carrying it.
QString columnName(const QAbstractItemModel *model, int section)
{
    const QString field = model->headerData(section, Qt::Horizontal, kFieldNameRole).toString();
    if (!field.isEmpty())
        return field;
    return model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
}

// A class as the layout files name it: without the C++ namespaces the program's classes live in.
QString className(const QObject *object)
{
    const QString name = QString::fromLatin1(object->metaObject()->className());
    // lastIndexOf returns -1 when there is no ':', so mid(0) keeps the whole name; "qzl::TFoo"
    // gives "TFoo".
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

}  // namespace

TdxqgBaseQuantumGrid::TdxqgBaseQuantumGrid(TdxqgQuantumGrid *owner) : TnabsBase(owner) {}

QString TdxqgBaseQuantumGrid::ProfileFolderOf(const QString &profile)
{
    // Lower-casing makes "Main" and "main" share one folder; only "hd_admin" maps to the shared
    // default folder.
    QString folder = profile.toLower();
    if (folder == QLatin1String("hd_admin"))
        return QStringLiteral("_default/");
    // The name becomes one path component: no separators, no NUL, and not "." or "..".
    for (QChar &c : folder)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('_');
    // A name made only of dots, such as "..", becomes "__"; an empty profile gives just "/".
    if (!folder.isEmpty() && folder.count(QLatin1Char('.')) == folder.size())
        folder.fill(QLatin1Char('_'));
    return folder + QLatin1Char('/');
}

void TdxqgBaseQuantumGrid::SetProfiloUtente(const QString &Value)
{
    // FProfileFolder is recomputed even when no base path is set yet, so a path set later still
    // uses it.
    if (Value == FProfiloUtente)
        return;
    FProfiloUtente = Value;
    FProfileFolder = ProfileFolderOf(Value);
    // Without a base folder nothing is created (it would land in the current folder).
    if (FProfiloPath.isEmpty())
        return;
    const QString folder = FProfiloPath + FProfileFolder;
    // mkpath also creates any missing parent folders.
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
}

QString TdxqgBaseQuantumGrid::LayoutPrefix(const QWidget *host)
{
    const QString own = className(host);
    // A child widget is prefixed with its top-level window's class: a TFrameX inside a TFormY
    // gives "TFormY.TFrameX".
    if (!host->isWindow() && host->window())
        return className(host->window()) + QLatin1Char('.') + own;
    return own;
}

QString TdxqgBaseQuantumGrid::LayoutFileName(const QWidget *host, const QString &viewName) const
{
    // With path "/p/", profile "Main", host TFormY and view "Grid1", the result is
    // "/p/main/TFormY.Grid1.prf".
    return FProfiloPath + FProfileFolder + LayoutPrefix(host) + QLatin1Char('.') + viewName
           + QStringLiteral(".prf");
}

QString TdxqgBaseQuantumGrid::DefaultLayoutFileName(const QWidget *host, const QString &viewName) const
{
    // The fallback ignores the current profile and reads from "_default/", the same folder the
    // "hd_admin" profile writes to.
    return FProfiloPath + QStringLiteral("_default/") + LayoutPrefix(host) + QLatin1Char('.') + viewName
           + QStringLiteral(".prf");
}

bool TdxqgBaseQuantumGrid::PathUsable() const
{
    return !FProfiloPath.isEmpty() && QFileInfo(FProfiloPath).isDir();
}

void TdxqgBaseQuantumGrid::RestoreView(QTableView *view, const QString &file)
{
    QAbstractItemModel *model = view->model();
    QHeaderView *header = view->horizontalHeader();
    if (!model)
        return;
    QSettings s(file, QSettings::IniFormat);
    struct Item
    {
        int logical, visual;
    };
    std::vector<Item> order;
    // Each entry names a column; width, hidden state and saved position are applied to each column
    // found, and entries naming a column the model lacks are skipped.
    const int n = s.beginReadArray(QStringLiteral("Columns"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        const QString name = s.value(QStringLiteral("Name")).toString();
        int logical = -1;
        for (int c = 0; c < model->columnCount() && logical < 0; ++c)
            if (columnName(model, c) == name)
                logical = c;
        if (logical < 0)
            continue;  // a column this view no longer has
        // The width defaults to -1, so a missing or non-positive width leaves the section's
        // current size.
        const int width = s.value(QStringLiteral("Width"), -1).toInt();
        if (width > 0)
            header->resizeSection(logical, width);
        header->setSectionHidden(logical, s.value(QStringLiteral("Hidden"), false).toBool());
        order.push_back({logical, s.value(QStringLiteral("Position"), i).toInt()});
    }
    s.endArray();
    // Found columns are sorted by their saved position and then moved to visual slots 0, 1, 2 in
    // that order, which closes gaps left by dropped columns: saved positions 2, 0 and 5 for A, B
    // and C give B at 0, A at 1 and C at 2.
    std::sort(order.begin(), order.end(), [](const Item &a, const Item &b) { return a.visual < b.visual; });
    int target = 0;
    for (const Item &item : order)
        header->moveSection(header->visualIndex(item.logical), std::min(target++, header->count() - 1));
    const QString sortName = s.value(QStringLiteral("Sort/Column")).toString();
    if (!sortName.isEmpty()) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (columnName(model, c) == sortName) {
                // The order is stored as the integer of Qt::SortOrder (0 ascending, 1 descending);
                // the indicator is set even when sorting is off, but the rows are sorted only when
                // it is on.
                const auto order = Qt::SortOrder(s.value(QStringLiteral("Sort/Order"), 0).toInt());
                header->setSortIndicator(c, order);
                if (view->isSortingEnabled())
                    view->sortByColumn(c, order);
            }
    }
}

bool TdxqgBaseQuantumGrid::StoreView(QTableView *view, const QString &file, QString *error)
{
    QAbstractItemModel *model = view->model();
    QHeaderView *header = view->horizontalHeader();
    if (!model)
        return true;
    QSettings s(file, QSettings::IniFormat);
    // Clearing first drops keys from an earlier layout, so a sort column that no longer applies
    // does not survive.
    s.clear();
    s.beginWriteArray(QStringLiteral("Columns"), model->columnCount());
    for (int c = 0; c < model->columnCount(); ++c) {
        s.setArrayIndex(c);
        s.setValue(QStringLiteral("Name"), columnName(model, c));
        // The visual index is the value RestoreView sorts on.
        s.setValue(QStringLiteral("Position"), header->visualIndex(c));
        s.setValue(QStringLiteral("Width"), header->sectionSize(c));
        s.setValue(QStringLiteral("Hidden"), header->isSectionHidden(c));
    }
    s.endArray();
    if (header->isSortIndicatorShown() || view->isSortingEnabled()) {
        const int c = header->sortIndicatorSection();
        if (c >= 0 && c < model->columnCount()) {
            s.setValue(QStringLiteral("Sort/Column"), columnName(model, c));
            s.setValue(QStringLiteral("Sort/Order"), int(header->sortIndicatorOrder()));
        }
    }
    // sync writes the file now, so status() can report a failed write to the caller.
    s.sync();
    if (s.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    return true;
}

void TdxqgBaseQuantumGrid::RestoreLayouts(QWidget *Host)
{
    auto *keeper = static_cast<TdxqgQuantumGrid *>(Component());
    // Nothing is restored while the component is being destroyed, with automatic profiles off, or
    // when the base folder is not an existing folder.
    if (!Host || !FProfiloAutomatico || !PathUsable() || (keeper && keeper->Destroying()))
        return;
    // findChildren searches recursively, so views inside nested frames are included and use the
    // host's prefix.
    for (QTableView *view : Host->findChildren<QTableView *>()) {
        const QString file = LayoutFileName(Host, view->objectName());
        const QString fallback = DefaultLayoutFileName(Host, view->objectName());
        if (QFileInfo(file).isFile())
            RestoreView(view, file);
        else if (QFileInfo(fallback).isFile())
            RestoreView(view, fallback);
        // Database columns without a field stay out of the view.
        if (QAbstractItemModel *model = view->model())
            for (int c = 0; c < model->columnCount(); ++c) {
                // A header that carries kFieldNameRole with a blank value is hidden after the
                // restore, overriding the file; headers without that role keep what the file set.
                const QVariant field = model->headerData(c, Qt::Horizontal, kFieldNameRole);
                if (field.isValid() && field.toString().trimmed().isEmpty())
                    view->setColumnHidden(c, true);
            }
    }
}

void TdxqgBaseQuantumGrid::StoreLayouts(QWidget *Host)
{
    // A hidden host stores nothing, so a form closed before it was ever shown does not overwrite
    // its files.
    if (!Host || !Host->isVisible() || !FProfiloAutomatico || !PathUsable())
        return;
    for (QTableView *view : Host->findChildren<QTableView *>()) {
        // Views without a name are skipped, since their file name would not tell them apart.
        if (view->objectName().trimmed().isEmpty())
            continue;
        // A layout that cannot be written is logged; it never keeps the form from closing.
        QString error;
        if (!StoreView(view, LayoutFileName(Host, view->objectName()), &error))
            qzl::debugLog(QStringLiteral("Grid layout not stored: ") + error);
    }
}

TdxqgQuantumGrid::TdxqgQuantumGrid(QWidget *host)
    : QObject(host), FaBase(std::make_unique<TdxqgBaseQuantumGrid>(this)), FHost(host)
{
    HookFormEvents();
}

TdxqgQuantumGrid::~TdxqgQuantumGrid()
{
    // Set first, so a RestoreLayouts reached during teardown sees Destroying and returns.
    FDestroying = true;
    UnhookFormEvents();
    FaBase->ReleaseComponent();
}

void TdxqgQuantumGrid::Loaded()
{
    HookFormEvents();
}

void TdxqgQuantumGrid::HookFormEvents()
{
    // FHooked keeps the filter from being installed twice when Loaded calls this after the
    // constructor.
    if (FHooked || !FHost)
        return;
    FHost->installEventFilter(this);
    FHooked = true;
}

void TdxqgQuantumGrid::UnhookFormEvents()
{
    if (FHooked && FHost)
        FHost->removeEventFilter(this);
    if (FHostWindow)
        FHostWindow->removeEventFilter(this);
    FHostWindow = nullptr;
    FHooked = false;
    // With FHost cleared, a later HookFormEvents does nothing.
    FHost = nullptr;
}

bool TdxqgQuantumGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Runs before the host's own handlers: restore before its show handler, store before it
    // decides whether it may close (so layouts are stored even when the close is refused).
    const bool fromHost = watched == FHost;
    const bool fromWindow = FHostWindow && watched == FHostWindow;
    if (fromHost || fromWindow) {
        try {
            // Spontaneous shows, sent by the window system, do not reload the layout; only shows
            // caused by the program do.
            if (fromHost && event->type() == QEvent::Show && !event->spontaneous()) {
                // A frame gets no close query of its own: it follows the form it sits in.
                if (!FHost->isWindow() && FHost->window() != FHostWindow) {
                    if (FHostWindow)
                        FHostWindow->removeEventFilter(this);
                    FHostWindow = FHost->window();
                    FHostWindow->installEventFilter(this);
                }
                FaBase->RestoreLayouts(FHost);
            } else if (event->type() == QEvent::Close && (fromWindow || FHost->isWindow())) {
                FaBase->StoreLayouts(FHost);
            }
        } catch (const std::exception &e) {
            // An exception from reading or writing a layout is logged and the event still goes on.
            qzl::debugLog(QStringLiteral("Grid layout: ") + QString::fromUtf8(e.what()));
        }
    }
    // The event is always passed on and never consumed, so the host's own handlers still see it.
    return QObject::eventFilter(watched, event);
}
