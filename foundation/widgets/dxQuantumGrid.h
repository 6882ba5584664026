#pragma once
// dxQuantumGrid: keeps the layouts of a form's grid views (QTableView) per user profile. When the
// form is shown each view's layout is restored from the profile's layout file, else from the
// shared default profile; when the form is asked to close it is stored back.
//
// Layout file: ProfiloPath + profile folder + prefix + "." + view name + ".prf", where the profile
// folder is the lower-case profile name + "/" ("hd_admin" gives "_default/") and the prefix is the
// host's class name ("Owner.Frame" for a frame). Columns are named by their header's field name
// (kFieldNameRole), else by their header text.
#include "foundation/naBase.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QTableView;
class TdxqgQuantumGrid;

class TdxqgBaseQuantumGrid : public TnabsBase
{
public:
    explicit TdxqgBaseQuantumGrid(TdxqgQuantumGrid *owner);

    // The base folder of the layout files, used as a prefix: it ends with "/".
    QString ProfiloPath() const { return FProfiloPath; }
    void SetProfiloPath(const QString &path) { FProfiloPath = path; }
    QString ProfiloUtente() const { return FProfiloUtente; }
    // Stores the profile name and creates its folder (with its parents) under ProfiloPath.
    void SetProfiloUtente(const QString &Value);
    bool ProfiloAutomatico() const { return FProfiloAutomatico; }
    void SetProfiloAutomatico(bool on) { FProfiloAutomatico = on; }
    // "main/" for "Main", "_default/" for "hd_admin"; empty until a profile is set.
    QString ProfileFolder() const { return FProfileFolder; }

    // The profile folder of a profile name, reduced to one safe path component.
    static QString ProfileFolderOf(const QString &profile);
    // The prefix of a host's layout files.
    static QString LayoutPrefix(const QWidget *host);
    QString LayoutFileName(const QWidget *host, const QString &viewName) const;
    QString DefaultLayoutFileName(const QWidget *host, const QString &viewName) const;

    void RestoreLayouts(QWidget *Host);
    void StoreLayouts(QWidget *Host);

    // One view's layout to and from a file (exposed for tests).
    static void RestoreView(QTableView *view, const QString &file);
    static bool StoreView(QTableView *view, const QString &file, QString *error);

private:
    bool PathUsable() const;
    QString FProfiloPath;
    QString FProfiloUtente;
    QString FProfileFolder;
    bool FProfiloAutomatico = false;
};

class TdxqgQuantumGrid : public QObject, public InabsComponent
{
    Q_OBJECT
public:
    // The host is the form (or frame) whose grid views are kept.
    explicit TdxqgQuantumGrid(QWidget *host);
    ~TdxqgQuantumGrid() override;

    TdxqgBaseQuantumGrid *aBase() const { return FaBase.get(); }
    TnabsBase *GetaBase() override { return FaBase.get(); }
    QWidget *Host() const { return FHost; }
    bool Destroying() const { return FDestroying; }

    // Attaches to the host's show and close events (done by the constructor; idempotent).
    void Loaded();
    void HookFormEvents();
    void UnhookFormEvents();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<TdxqgBaseQuantumGrid> FaBase;
    QPointer<QWidget> FHost;
    QPointer<QWidget> FHostWindow;  // the form around a frame host, whose close query it follows
    bool FHooked = false;
    bool FDestroying = false;
};
