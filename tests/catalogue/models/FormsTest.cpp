#include "tests/catalogue/models/ModelsFixture.h"

#include "catalogue/widgets/UDataIO.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UModels.h"

#include "base/Folders.h"
#include "tests/support/DescriptorSpy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

namespace qzl::catalogue::test {
namespace {

using Forms = ModelsFixture;

// Stands in for the desktop's opener (first on PATH), so that a test never starts a real one; notes the
// file it was given and the descriptors it inherited.
class OpenedFiles
{
public:
    OpenedFiles()
    {
        qzl::test::writeDescriptorSpy(m_bin + QStringLiteral("/xdg-open"), report());
        qputenv("PATH", QFile::encodeName(m_bin) + ':' + m_path);
    }
    ~OpenedFiles() { qputenv("PATH", m_path); }
    QString report() const { return m_bin + QStringLiteral("/report.txt"); }
    // The file handed over, once the opener has run.
    QString file() const
    {
        qzl::test::spinUntil([this] { return QFileInfo::exists(report()); }, 60000);
        return qzl::test::spiedArguments(report());
    }

private:
    QString m_bin = qzl::test::freshDir(QStringLiteral("opener"));
    QByteArray m_path = qgetenv("PATH");
};

void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits until the form's enable timer has ticked once more, so the button shows the table as it is.
void waitForEnableTick(TFDataIO &form)
{
    int ticks = 0;
    const QMetaObject::Connection c = QObject::connect(form.TimerEnable, &QTimer::timeout, [&] { ++ticks; });
    waitFor([&] { return ticks > 0; });
    QObject::disconnect(c);
    ASSERT_GT(ticks, 0) << "the enable timer did not tick";
}

TEST(EditMask, QuotedTextIsLiteral)
{
    struct Case
    {
        const char *mask, *text;
        bool matches;
    };
    const Case cases[] = {
        {"'g. '\\d+,*\\d+", "g. 12,5", true},
        {"'g. '\\d+,*\\d+", "gx 12,5", false}, // "." inside quotes is no wildcard
        {"\\d+", "123", true},
    };
    for (const Case &c : cases) {
        const QRegularExpression re(
            QStringLiteral("\\A(?:%1)\\z").arg(EditMaskPattern(QString::fromLatin1(c.mask))));
        EXPECT_TRUE(re.isValid()) << c.mask;
        EXPECT_EQ(re.match(QString::fromLatin1(c.text)).hasMatch(), c.matches) << c.mask << " " << c.text;
    }
}

// "&Import Data" stays disabled until a file with at least one row has been read.
TEST_F(Forms, ImportButtonFollowsDataTable)
{
    TFDataIO form(*main);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Data Import"));
    form.show();
    waitForEnableTick(form);
    EXPECT_FALSE(form.cxButtonImportData->isEnabled());
    EXPECT_FALSE(form.cxProgressBarImport->isVisible());

    seedOneModel();
    OpenedFiles opened;
    form.ExportModels();
    EXPECT_EQ(opened.file(), dataPath(QStringLiteral("IO/models-export.csv")));
    QFile::copy(dataPath(QStringLiteral("IO/models-export.csv")),
                dataPath(QStringLiteral("IO/models-import.csv")));
    form.Core().nbmtMemTableIO.EmptyTable();
    waitForEnableTick(form);
    EXPECT_FALSE(form.cxButtonImportData->isEnabled());
    form.ReadFile();
    waitFor([&] { return form.cxButtonImportData->isEnabled(); });
    EXPECT_TRUE(form.cxButtonImportData->isEnabled());
    EXPECT_EQ(form.cxGridIODBTableView->model()->rowCount(), 1);
    EXPECT_EQ(form.cxGridIODBTableView->model()->columnCount(), 17);
}

// Reading a long file shows the bar with Cancel enabled; Cancel clicked while it reads leaves the grid
// with the file read before, and the buttons as they were.
TEST_F(Forms, CancelWhileReadingKeepsTheGrid)
{
    TFDataIO form(*main);
    form.show();
    const QString path = dataPath(QStringLiteral("IO/models-import.csv"));
    qzl::test::writeFile(path, "MODEL,LCID,DESCRIPTION\r\nRD1,1033,x\r\n");
    QTest::mouseClick(form.cxButtonReadFile, Qt::LeftButton);
    ASSERT_EQ(form.cxGridIODBTableView->model()->rowCount(), 1);

    QByteArray big = "MODEL,LCID,DESCRIPTION\r\n";
    while (big.size() < 3 * 1024 * 1024)
        big += "RB" + QByteArray::number(big.size()) + ",1033,a description of some length\r\n";
    qzl::test::writeFile(path, big);
    bool clicked = false, readDisabled = false, barShown = false;
    QObject::connect(form.cxProgressBarImport, &QProgressBar::valueChanged, &form, [&](int value) {
        if (clicked || value <= 0 || value >= 100 || !form.cxButtonCancel->isEnabled())
            return;
        clicked = true;
        readDisabled = !form.cxButtonReadFile->isEnabled();
        barShown = form.cxProgressBarImport->isVisible();
        QTest::mouseClick(form.cxButtonCancel, Qt::LeftButton);
    });
    QTest::mouseClick(form.cxButtonReadFile, Qt::LeftButton);
    EXPECT_TRUE(clicked) << "no progress while reading";
    EXPECT_TRUE(readDisabled);
    EXPECT_TRUE(barShown);
    EXPECT_EQ(form.cxGridIODBTableView->model()->rowCount(), 1);
    EXPECT_EQ(form.cxGridIODBTableView->model()->index(0, 0).data().toString(), QStringLiteral("RD1"));
    EXPECT_FALSE(form.cxProgressBarImport->isVisible());
    EXPECT_FALSE(form.cxButtonCancel->isEnabled());
    EXPECT_TRUE(form.cxButtonReadFile->isEnabled());
}

// The editor opens on the catalogue, and a new-model session cannot hand a picture back.
TEST_F(Forms, ModelsEditorControls)
{
    seedOneModel();
    TFModels form(*main);
    EXPECT_EQ(form.cxDBButtonEditModel->text(), QStringLiteral("ONE"));
    EXPECT_EQ(form.cxDBLookupComboBoxMasks->currentText(), QStringLiteral("Tiny (10 x 20 mm)"));
    form.SavingNewModel = true;
    form.show();
    EXPECT_FALSE(form.SpeedButtonStartQZL->isEnabled());
    QString caption;
    main->CatalogueSettings->GetModelDetailDescription(1, caption);
    EXPECT_EQ(form.cxGridModelsSpecsDBTableView->model()->headerData(1, Qt::Horizontal).toString(), caption);
    // Choosing a mask posts at once.
    form.cxDBLookupComboBoxMasks->setCurrentIndex(0);
    emit form.cxDBLookupComboBoxMasks->activated(0);
    EXPECT_EQ(form.Core().IBDataSetModels.state(), data::DataSetState::Browse);
    EXPECT_EQ(scalar(QStringLiteral("select ID_MASK from MODELS where MODEL = 'ONE'")).toInt(),
              form.cxDBLookupComboBoxMasks->itemData(0).toInt());
}

// "Data Export" in the models editor opens the written file in the desktop's viewer, which may stay
// open for hours: it holds none of the program's descriptors (the open catalogue and the engine's lock
// files among them), so that the catalogue can be opened again and backed up meanwhile.
TEST_F(Forms, DataExportViewerInheritsNoDescriptor)
{
    seedOneModel();
    OpenedFiles opened;
    TFModels form(*main);
    form.show();
    QTest::mouseClick(form.cxButtonDataExport, Qt::LeftButton);
    EXPECT_EQ(opened.file(), dataPath(QStringLiteral("IO/models-export.csv")));
    EXPECT_EQ(qzl::test::spiedDescriptors(opened.report()).join(QStringLiteral(" | ")).toStdString(), "");
}

} // namespace
} // namespace qzl::catalogue::test
