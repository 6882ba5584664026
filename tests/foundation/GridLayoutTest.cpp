// The grid-layout keeper: layouts restored at show (profile, else default) and stored at close,
// the profile folders and the rules that keep stores from failing a close.
#include "base/DebugLog.h"
#include "foundation/nbDataSource.h"
#include "foundation/nbMemTable.h"
#include "foundation/widgets/dxQuantumGrid.h"
#include "tests/support/TestEnv.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

class TFModels : public QWidget
{
    Q_OBJECT
public:
    TnbmtMemTable table;
    TnbdsDataSource source;
    QTableView *view;
    TdxqgQuantumGrid *keeper;
    bool refuseClose = false;

    TFModels(const QString &base, const QString &profile, QWidget *parent = nullptr) : QWidget(parent)
    {
        table.AddField("NAME", ftString, 20);
        table.AddField("CITY", ftString, 20);
        table.AddField("AGE", ftInteger);
        table.Open();
        source.SetDataSet(&table);
        auto *layout = new QVBoxLayout(this);
        view = new QTableView(this);
        view->setObjectName("cxGridDescriptionsDBTableView");
        view->setModel(&source);
        layout->addWidget(view);
        keeper = new TdxqgQuantumGrid(this);
        keeper->aBase()->SetProfiloPath(base);
        keeper->aBase()->SetProfiloUtente(profile);
        keeper->aBase()->SetProfiloAutomatico(true);
    }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        if (refuseClose)
            e->ignore();
    }
};

class TFrameSpecs : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace qzl::catalogue {
// The program's forms live in namespaces; their layout files carry the plain class name.
class TFSettings : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};
}  // namespace qzl::catalogue

namespace {

struct Look
{
    int width1;
    int visual2;
    bool hidden0;
    int sortSection;
};

Look look(QTableView *v)
{
    QHeaderView *h = v->horizontalHeader();
    return {h->sectionSize(1), h->visualIndex(2), h->isSectionHidden(0), h->sortIndicatorSection()};
}

}  // namespace

TEST(GridLayout, DefaultProfileThenOwnProfileAcrossRuns)
{
    const QString base = qzl::test::freshDir("layouts") + "/";
    {
        // the administrator's profile writes the shared default
        TFModels admin(base, "HD_Admin");
        EXPECT_EQ(admin.keeper->aBase()->ProfileFolder(), "_default/");
        admin.show();
        admin.view->horizontalHeader()->resizeSection(1, 123);
        admin.view->horizontalHeader()->moveSection(2, 0);
        admin.view->setColumnHidden(0, true);
        admin.view->horizontalHeader()->setSortIndicatorShown(true);
        admin.view->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
        admin.close();
    }
    const QString defaults = base + "_default/TFModels.cxGridDescriptionsDBTableView.prf";
    ASSERT_TRUE(QFileInfo::exists(defaults));
    const QByteArray defaultBytes = qzl::test::readFile(defaults);
    {
        // a new profile starts from the default and stores into its own folder
        TFModels user(base, "Main");
        EXPECT_TRUE(QFileInfo(base + "main").isDir());
        user.show();
        const Look l = look(user.view);
        EXPECT_EQ(l.width1, 123);
        EXPECT_EQ(l.visual2, 0);
        EXPECT_TRUE(l.hidden0);
        EXPECT_EQ(l.sortSection, 2);
        user.view->horizontalHeader()->resizeSection(1, 77);
        user.refuseClose = true;  // stored even when the form refuses to close
        user.close();
        EXPECT_TRUE(user.isVisible());
    }
    EXPECT_TRUE(QFileInfo::exists(base + "main/TFModels.cxGridDescriptionsDBTableView.prf"));
    EXPECT_EQ(qzl::test::readFile(defaults), defaultBytes);  // defaults are never written by others
    {
        TFModels again(base, "Main");
        again.show();
        EXPECT_EQ(look(again.view).width1, 77);
    }
}

TEST(GridLayout, WhatIsNeverStoredOrRestored)
{
    const QString base = qzl::test::freshDir("layouts") + "/";
    {
        // a hidden form stores nothing; an unnamed view is never stored
        TFModels form(base, "u1");
        form.close();
        form.show();
        form.view->setObjectName("  ");
        form.close();
        EXPECT_TRUE(QDir(base + "u1").isEmpty());
    }
    {
        // automatic off: neither restore nor store, but the profile folder is still made
        TFModels form(base, "u2");
        form.keeper->aBase()->SetProfiloAutomatico(false);
        form.show();
        form.close();
        EXPECT_TRUE(QFileInfo(base + "u2").isDir());
        EXPECT_TRUE(QDir(base + "u2").isEmpty());
    }
    {
        // hostile profile names stay one folder inside the base folder
        for (const char *name : {"../../evil", "..", "a\\b"}) {
            TFModels form(base, name);
            const QString folder = form.keeper->aBase()->ProfileFolder();
            EXPECT_EQ(folder.count('/'), 1) << name;
            EXPECT_TRUE(QFileInfo(base + folder).isDir()) << name;
            EXPECT_EQ(QFileInfo(base + folder).canonicalPath(), QFileInfo(base).canonicalFilePath()) << name;
        }
        EXPECT_FALSE(QFileInfo::exists(base + "../evil"));
    }
    {
        // no base folder: no folder made in the current folder
        const QString before = QDir::currentPath();
        TdxqgQuantumGrid keeper(nullptr);
        keeper.aBase()->SetProfiloUtente("nowhere");
        EXPECT_FALSE(QFileInfo::exists(before + "/nowhere"));
    }
}

TEST(GridLayout, FailedStoreIsLoggedAndTheFormCloses)
{
    const QString base = qzl::test::freshDir("layouts") + "/";
    QStringList log;
    auto old = qzl::setDebugLogSink([&](const QString &l) { log << l; });
    {
        TFModels form(base, "Main");
        QDir(base + "main").removeRecursively();
        qzl::test::writeFile(base + "main", "a file in place of the profile folder");
        form.show();
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(form.isVisible());
    }
    qzl::setDebugLogSink(old);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Grid layout not stored: ")) << log[0].toStdString();
}

TEST(GridLayout, FramePrefixAndColumnsWithoutField)
{
    const QString base = qzl::test::freshDir("layouts") + "/";
    TFModels form(base, "Main");
    auto *frame = new TFrameSpecs(&form);
    EXPECT_EQ(TdxqgBaseQuantumGrid::LayoutPrefix(frame), "TFModels.TFrameSpecs");
    EXPECT_EQ(TdxqgBaseQuantumGrid::LayoutPrefix(&form), "TFModels");
    qzl::catalogue::TFSettings settings;
    auto *settingsFrame = new TFrameSpecs(&settings);
    EXPECT_EQ(TdxqgBaseQuantumGrid::LayoutPrefix(&settings), "TFSettings");
    EXPECT_EQ(TdxqgBaseQuantumGrid::LayoutPrefix(settingsFrame), "TFSettings.TFrameSpecs");
    QStandardItemModel model(0, 3);
    model.setHeaderData(0, Qt::Horizontal, "A", kFieldNameRole);
    model.setHeaderData(1, Qt::Horizontal, "  ", kFieldNameRole);  // bound to no field
    auto *view = new QTableView(frame);
    view->setObjectName("cxGridSpecsView");
    view->setModel(&model);
    form.show();
    EXPECT_TRUE(view->isColumnHidden(1));
    EXPECT_FALSE(view->isColumnHidden(0));
    EXPECT_FALSE(view->isColumnHidden(2));  // a column that is not a database column stays
    form.close();
    EXPECT_TRUE(QFileInfo::exists(base + "main/TFModels.cxGridSpecsView.prf"));

    // a keeper on the frame itself names its files after the form and the frame, and stores when
    // the form closes
    auto *frameKeeper = new TdxqgQuantumGrid(frame);
    frameKeeper->aBase()->SetProfiloPath(base);
    frameKeeper->aBase()->SetProfiloUtente("Main");
    frameKeeper->aBase()->SetProfiloAutomatico(true);
    form.show();
    form.close();
    EXPECT_TRUE(QFileInfo::exists(base + "main/TFModels.TFrameSpecs.cxGridSpecsView.prf"));
}

#include "GridLayoutTest.moc"
