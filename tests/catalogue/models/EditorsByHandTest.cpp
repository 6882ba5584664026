// The catalogue's editors as a person works them, keys and clicks on the real forms, checked against
// what is stored: pictures chosen twice, masks and detail kinds that are in use, values typed into
// masked and lookup cells, and the data import window.
#include "tests/catalogue/models/ModelsFixture.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/DataSetTableModel.h"
#include "catalogue/MasksEditorCore.h"
#include "catalogue/SpecsEditorCore.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UDataIO.h"
#include "catalogue/widgets/UFamilies.h"
#include "catalogue/widgets/UMasks.h"
#include "catalogue/widgets/UModels.h"
#include "catalogue/widgets/USpecs.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/data/Error.h"

#include "tests/catalogue/GridDriver.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace qzl::catalogue::test {
namespace {

// Answers every modal window that opens, as a person would, and records what it said: a message box
// gets the button `answer` picks for its text (else its Escape button); a file dialog, when
// `fileToPick` is set, has the file's full name typed into it.
struct Boxes
{
    QStringList said;
    std::function<QMessageBox::StandardButton(const QString &)> answer = [](const QString &) {
        return QMessageBox::Yes;
    };
    QString fileToPick;
    bool notListed = false;
    QSize lastBoxSize;
    bool picking = false;
    QTimer timer;

    Boxes()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            timer.stop();
            said << box->text();
            lastBoxSize = box->frameGeometry().size();
            QAbstractButton *button = box->button(answer(box->text()));
            if (!button)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            QTest::mouseClick(button, Qt::LeftButton);
            timer.start();
        } else if (auto *files = qobject_cast<QFileDialog *>(w); files && !fileToPick.isEmpty()) {
            if (picking)
                return;
            // Picked outside this tick, so that the boxes the dialog may open are answered too.
            picking = true;
            QMetaObject::invokeMethod(
                files,
                [this, files] {
                    notListed = !pick(*files);
                    if (notListed)
                        files->reject();
                    picking = false;
                },
                Qt::QueuedConnection);
        } else if (auto *d = qobject_cast<QDialog *>(w)) {
            d->reject();
        }
    }
    // The file's full name typed into the dialog's name field, as a person pastes a path, and Return.
    bool pick(QFileDialog &dialog)
    {
        auto *nameField = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameField)
            return false;
        nameField->clear();
        QTest::keyClicks(nameField, fileToPick, Qt::NoModifier, 2);
        QTest::keyClick(nameField, Qt::Key_Return);
        return waitUntil([&] { return !dialog.isVisible(); }, 5000);
    }
};

// Keys as a window system delivers them: one at a time, a short pause between them.
void typeSlowly(QWidget &window, const QString &text)
{
    for (const QChar c : text) {
        QTest::keyClick(focused(window), c.toLatin1(), Qt::NoModifier, 15);
        QCoreApplication::processEvents();
    }
}

struct EditorsByHand : ModelsFixture
{
    Boxes boxes;
    QStringList errors;
    std::unique_ptr<TFModels> form;
    ErrorPresenter previousPresenter;

    EditorsByHand()
    {
        registerCatalogueEditorStrings();
        previousPresenter = setErrorPresenter([this](const QString &m) { errors << m; });
    }
    ~EditorsByHand() override
    {
        form.reset();
        setErrorPresenter(previousPresenter);
    }

    int insertModel(const QString &code, const QVariant &picture, const QVariant &mask)
    {
        data::Sql s(main->IBDatabase);
        s.setSql(
            QStringLiteral("insert into MODELS (ID, MODEL, FILE_PATH_IMAGE, ID_MASK) values (0, :C, :P, :M) "
                           "returning ID"));
        s.setParam(QStringLiteral("C"), code);
        s.setParam(QStringLiteral("P"), picture);
        s.setParam(QStringLiteral("M"), mask);
        s.execute();
        const int id = s.value(QStringLiteral("ID")).toInt();
        main->CommitRetaining();
        return id;
    }
    QString picture(const QString &code)
    {
        return scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = '%1'").arg(code))
            .toString();
    }
    void openModels(const QString &code)
    {
        form = std::make_unique<TFModels>(*main);
        for (DataGridView *g : {form->cxGridDescriptionsDBTableView, form->cxGridModelsSpecsDBTableView})
            g->gridModel()->onError = [this](const QString &m) { errors << m; };
        ASSERT_TRUE(showActive(*form));
        ASSERT_TRUE(form->Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {code}));
    }
    // A detail row of the model, its kind the first one, and the details grid's cell of a field.
    QPoint detailCell(const QString &field)
    {
        DataGridView *details = form->cxGridModelsSpecsDBTableView;
        return QPoint(0, details->gridModel()->fieldColumn(field));
    }
    QVariant detailValue(int modelId, const QString &field)
    {
        return scalar(
            QStringLiteral("select %1 from MODELS_SPECS where ID_MODEL = %2").arg(field).arg(modelId));
    }
    int seedModelWithDetail(const QString &code)
    {
        const int id = insertModel(code, QVariant(), QVariant());
        data::Sql s(main->IBDatabase);
        s.setSql(QStringLiteral("insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values (0, :M, "
                                "(select min(ID) from SPECS))"));
        s.setParam(QStringLiteral("M"), id);
        s.execute();
        main->CommitRetaining();
        return id;
    }
};

// A picture that model EAR001 uses, chosen for EAR003 and posted: EAR001 keeps its file, EAR003 gets
// a copy under its own name.
TEST_F(EditorsByHand, PictureOfAnotherModelIsCopiedNotTaken)
{
    const int mask = insertMask(QStringLiteral("Ear"), 10, 10);
    const QByteArray first = qzl::test::readFile(jpeg(image(QStringLiteral("EAR001.jpg")), 120, 118, 300));
    const QByteArray third = qzl::test::readFile(jpeg(image(QStringLiteral("EAR003.jpg")), 116, 118, 300));
    insertModel(QStringLiteral("EAR001"), QStringLiteral("EAR001.jpg"), mask);
    insertModel(QStringLiteral("EAR003"), QStringLiteral("EAR003.jpg"), mask);
    openModels(QStringLiteral("EAR003"));

    boxes.fileToPick = image(QStringLiteral("EAR001.jpg"));
    QTest::mouseClick(form->SpeedButtonOpenImage, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->Core().Editing() || boxes.notListed; }));
    ASSERT_FALSE(boxes.notListed) << "the picture dialog does not list EAR001.jpg";
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::mouseClick(form->DBNavigatorModels->button(DataSetNavigator::Post), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form->Core().Editing(); }));

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(picture(QStringLiteral("EAR001")), QStringLiteral("EAR001.jpg"));
    EXPECT_EQ(qzl::test::readFile(image(QStringLiteral("EAR001.jpg"))), first);
    const QString copy = picture(QStringLiteral("EAR003"));
    EXPECT_TRUE(copy.startsWith(QStringLiteral("EAR003"))) << copy.toStdString();
    EXPECT_EQ(qzl::test::readFile(image(copy)), first);
    EXPECT_EQ(qzl::test::readFile(image(QStringLiteral("EAR003.jpg"))), third);
}

// Delete in "Selection Masks" asks first; a mask that models and a page setting use stays, with a
// message naming them; an unused one goes, committed at once. The rule holds for every window that
// deletes masks, the masks tool window's dataset as well.
TEST_F(EditorsByHand, MaskInUseIsNotDeleted)
{
    const int rings = count(QStringLiteral("select ID from MASKS where DESCR = 'Rings'"));
    insertModel(QStringLiteral("RING01"), QVariant(), rings);
    insertModel(QStringLiteral("RING02"), QVariant(), rings);
    const int spare = insertMask(QStringLiteral("Spare"), 5, 5);
    main->CommitRetaining();

    TFMasks masks(*main);
    masks.cxGridMasksDBTableView->gridModel()->onError = [this](const QString &m) { errors << m; };
    ASSERT_TRUE(showActive(masks));
    data::DataSet &ds = masks.Core().IBDataSetMasks;
    DataGridView *grid = masks.cxGridMasksDBTableView;
    ASSERT_TRUE(ds.locate(QStringLiteral("ID"), {rings}));
    clickCell(grid, ds.recNo() - 1, 0);
    pressKey(masks, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(boxes.said, QStringList{resStr(rsDeleteRecord)});
    ASSERT_EQ(errors.size(), 1);
    for (const char *part : {"\"Rings\"", "RING01, RING02", "Page setting for Rings"})
        EXPECT_TRUE(errors[0].contains(QString::fromLatin1(part))) << errors[0].toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MASKS where ID = %1").arg(rings)), 1);

    // The window manager gives the focus back to the window once the boxes are closed.
    masks.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&masks));
    ASSERT_TRUE(ds.locate(QStringLiteral("ID"), {spare}));
    clickCell(grid, ds.recNo() - 1, 0);
    pressKey(masks, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return boxes.said.size() == 2; }));
    main->Rollback(true);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MASKS where ID = %1").arg(spare)), 0);

    data::DataSet window(main->IBDatabase); // as the masks tool window holds them
    window.setSelectSql(QStringLiteral("select * from MASKS order by MASKS.ID"));
    window.setDeleteSql(QStringLiteral("delete from MASKS where ID = :OLD_ID"));
    window.open();
    ASSERT_TRUE(window.locate(QStringLiteral("ID"), {rings}));
    EXPECT_THROW(window.deleteRow(), data::Error);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MASKS where ID = %1").arg(rings)), 1);
}

// A detail kind that models use is refused with their codes, not with the engine's foreign-key text.
TEST_F(EditorsByHand, DetailKindInUseNamesItsModels)
{
    seedModelWithDetail(QStringLiteral("SPEC01"));
    const int used = count(QStringLiteral("select min(ID) from SPECS"));
    TFSpecs specs(*main);
    ASSERT_TRUE(showActive(specs));
    ASSERT_TRUE(specs.Core().IBDataSetSpecs.locate(QStringLiteral("ID"), {used}));
    QTest::mouseClick(specs.DBNavigatorSpecs->button(DataSetNavigator::Delete), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Models (1): SPEC01"))) << errors[0].toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from SPECS where ID = %1").arg(used)), 1);
}

// The navigator's Post takes the text still in a cell's editor: "+", a name typed into the new row,
// Post, in the detail kinds and the families editors alike; the row is stored with that name at once.
TEST_F(EditorsByHand, NavigatorPostTakesTheCellBeingEdited)
{
    TFSpecs specs(*main);
    TFFamilies families(*main);
    struct Case
    {
        const char *name;
        QWidget *window;
        DataGridView *grid;
        DataSetNavigator *navigator;
        const char *table;
    } cases[] = {
        {"detail kinds", &specs, specs.cxGridSpecsDBTableView, specs.DBNavigatorSpecs, "SPECS"},
        {"families", &families, families.cxGridFamiliesDBTableView, families.DBNavigatorFamilies, "FAMILIES"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.grid->gridModel()->onError = [this](const QString &m) { errors << m; };
        ASSERT_TRUE(showActive(*c.window));
        data::DataSet &ds = *c.grid->gridModel()->dataSet();
        QTest::mouseClick(c.navigator->button(DataSetNavigator::Insert), Qt::LeftButton);
        ASSERT_EQ(ds.state(), data::DataSetState::Insert);
        const int column = c.grid->gridModel()->fieldColumn(QStringLiteral("DESCRIPTION"));
        doubleClickCell(c.grid, ds.recNo() - 1, column);
        typeText(*c.window, QStringLiteral("Novel"));
        QTest::mouseClick(c.navigator->button(DataSetNavigator::Post), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ds.state(), data::DataSetState::Browse);
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where DESCRIPTION = 'Novel'")
                            .arg(QLatin1String(c.table))),
                  1);
        c.window->hide();
    }
}

// The families window as a person fills it: a grid's "+", its name typed at once (no click into the
// grid), the grid's Post, for a family, a group of it and a subgroup of that. What is typed after a
// "+" goes into that grid's new row, never over the row of the grid that had the focus.
TEST_F(EditorsByHand, TypingAfterAPlusFillsThatGridsNewRow)
{
    TFFamilies families(*main);
    for (DataGridView *g : {families.cxGridFamiliesDBTableView, families.cxGridGroupsDBTableView,
                            families.cxGridSubGroupsDBTableView})
        g->gridModel()->onError = [this](const QString &m) { errors << m; };
    ASSERT_TRUE(showActive(families));
    families.cxGridFamiliesDBTableView->setFocus();
    const struct
    {
        DataSetNavigator *navigator;
        const char *name;
    } steps[] = {
        {families.DBNavigatorFamilies, "Rings"},
        {families.DBNavigatorGroups, "Gold"},
        {families.DBNavigatorSubGroups, "Plain"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        QTest::mouseClick(step.navigator->button(DataSetNavigator::Insert), Qt::LeftButton);
        typeText(families, QString::fromLatin1(step.name));
        QTest::mouseClick(step.navigator->button(DataSetNavigator::Post), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    families.done(QDialog::Accepted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FAMILIES where DESCRIPTION = 'Rings'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select list(G.DESCRIPTION || '/' || coalesce(S.DESCRIPTION, '-')) "
                                    "from GROUPS G left join SUBGROUPS S on S.ID_GROUP = G.ID "
                                    "join FAMILIES F on F.ID = G.ID_FAMILY where F.DESCRIPTION = 'Rings'"))
                  .toString(),
              QStringLiteral("Gold/Plain"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from GROUPS where DESCRIPTION is null")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SUBGROUPS where DESCRIPTION is null")), 0);
}

// "5" typed into Weight (mask 'g. '\d+\.*\d+) and Return: stored as "g. 5". A value the mask does not
// take ("5.") is said, and stays in its cell to be corrected.
TEST_F(EditorsByHand, OneDigitWeightIsStoredAndARefusedValueIsSaid)
{
    const int id = seedModelWithDetail(QStringLiteral("W1"));
    openModels(QStringLiteral("W1"));
    DataGridView *details = form->cxGridModelsSpecsDBTableView;
    const QPoint weight = detailCell(QStringLiteral("SPEC_01"));
    clickCell(details, weight.x(), weight.y());
    typeSlowly(*form, QStringLiteral("5"));
    pressKey(*form, Qt::Key_Return); // the cell
    pressKey(*form, Qt::Key_Return); // the row
    ASSERT_TRUE(
        waitUntil([&] { return detailValue(id, QStringLiteral("SPEC_01")).toString() == "g. 5"; }, 3000))
        << detailValue(id, QStringLiteral("SPEC_01")).toString().toStdString();
    EXPECT_TRUE(boxes.said.isEmpty()) << boxes.said.join(QLatin1Char('\n')).toStdString();

    clickCell(details, weight.x(), weight.y());
    typeSlowly(*form, QStringLiteral("7."));
    pressKey(*form, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !boxes.said.isEmpty(); }, 3000));
    EXPECT_TRUE(boxes.said[0].contains(QStringLiteral("\"7.\""))) << boxes.said[0].toStdString();
    auto *editor = qobject_cast<QLineEdit *>(details->indexWidget(details->model()->index(0, weight.y())));
    ASSERT_TRUE(editor) << "the cell editor is gone";
    EXPECT_EQ(editor->text(), QStringLiteral("7."));
    // The window manager gives the focus back to the window once the box is closed.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Left for another control, the value comes back in its cell with the same message.
    QTest::mouseClick(form->cxDBTextEditBarcode, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return boxes.said.size() == 2; }, 3000));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *again =
                qobject_cast<QLineEdit *>(details->indexWidget(details->model()->index(0, weight.y())));
            return again && again->text() == QLatin1String("7.");
        },
        3000));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    typeSlowly(*form, QStringLiteral("5"));
    pressKey(*form, Qt::Key_Return);
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(
        waitUntil([&] { return detailValue(id, QStringLiteral("SPEC_01")).toString() == "g. 7.5"; }, 3000))
        << detailValue(id, QStringLiteral("SPEC_01")).toString().toStdString();
}

// "Gold 18" typed into the detail-kind cell, blank included, picks "Gold 18kt".
TEST_F(EditorsByHand, LookupCellTakesTypingWithBlanks)
{
    const int id = seedModelWithDetail(QStringLiteral("G1"));
    openModels(QStringLiteral("G1"));
    DataGridView *details = form->cxGridModelsSpecsDBTableView;
    const QPoint kind = detailCell(QStringLiteral("ID_SPEC"));
    clickCell(details, kind.x(), kind.y());
    typeSlowly(*form, QStringLiteral("Gold 18"));
    pressKey(*form, Qt::Key_Return);
    pressKey(*form, Qt::Key_Return);
    const int gold18 = count(QStringLiteral("select ID from SPECS where DESCRIPTION = 'Gold 18kt'"));
    EXPECT_TRUE(waitUntil([&] { return detailValue(id, QStringLiteral("ID_SPEC")).toInt() == gold18; }, 3000))
        << scalar(QStringLiteral("select DESCRIPTION from SPECS where ID = %1")
                      .arg(detailValue(id, QStringLiteral("ID_SPEC")).toInt()))
               .toString()
               .toStdString();
}

// The import window names the file it reads and lets another be chosen (the rows of the file read
// before are then no longer imported); an import ends with the count of models; while it runs the
// window answers, and Cancel takes the whole run back.
TEST_F(EditorsByHand, DataImportWindowShowsItsFileCountsAndCancels)
{
    TFDataIO io(*main);
    ASSERT_TRUE(showActive(io));
    EXPECT_EQ(io.cxTextEditFile->text(),
              QDir::toNativeSeparators(dataPath(QStringLiteral("IO/models-import.csv"))));
    qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")),
                         "MODEL,LCID,DESCRIPTION\nSTALE1,1033,s\n");
    QTest::mouseClick(io.cxButtonReadFile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return io.cxButtonImportData->isEnabled(); }));

    QByteArray rows = "MODEL,LCID,DESCRIPTION\n";
    for (int i = 1; i <= 3000; ++i)
        rows += "DI" + QByteArray::number(i) + ",1033,d\n";
    const QString other = qzl::test::writeFile(qzl::test::freshDir() + QStringLiteral("/mine.csv"), rows);
    boxes.fileToPick = other;
    QTest::mouseClick(io.cxButtonChooseFile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return io.cxTextEditFile->text() == QDir::toNativeSeparators(other) || boxes.notListed; }));
    ASSERT_FALSE(boxes.notListed);
    io.activateWindow();
    QTest::mouseClick(io.cxButtonImportData, Qt::LeftButton);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL = 'STALE1'")), 0)
        << "the file read before the other was chosen";
    QTest::mouseClick(io.cxButtonReadFile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return io.cxButtonImportData->isEnabled(); }));

    // Cancel, pressed while the rows go in.
    const int before = count(QStringLiteral("select count(*) from MODELS"));
    bool cancelSeen = false;
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (io.Importing() && io.cxProgressBarImport->value() > 100 && io.cxButtonCancel->isEnabled()) {
            cancelSeen = true;
            press.stop();
            QTest::mouseClick(io.cxButtonCancel, Qt::LeftButton);
        }
    });
    press.start();
    QTest::mouseClick(io.cxButtonImportData, Qt::LeftButton);
    ASSERT_TRUE(cancelSeen) << "the window took no click during the import";
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), before);
    ASSERT_FALSE(boxes.said.isEmpty());
    EXPECT_EQ(boxes.said.last(), resStr(rsIoCancelled));

    QTest::mouseClick(io.cxButtonImportData, Qt::LeftButton);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), before + 3000);
    EXPECT_TRUE(boxes.said.last().contains(QStringLiteral("Models added: 3000")))
        << boxes.said.last().toStdString();
    EXPECT_LE(boxes.lastBoxSize.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
}

// "Data Import" of the models editor, used as a person does (Read File, Import Data, the summary's OK,
// the window closed), changes the model the editor shows: the editor then shows it as imported, and the
// barcode typed into it afterwards is stored with the imported family, not over the import with the
// values the editor showed before.
TEST_F(EditorsByHand, ModelsEditorShowsAndKeepsWhatItsImportStored)
{
    data::Sql seed(main->IBDatabase);
    seed.setSql(QStringLiteral("insert into MODELS (ID, MODEL, BARCODE) values (0, 'ONE', 'OLD')"));
    seed.execute();
    main->CommitRetaining();
    qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")),
                         "MODEL,BARCODE,DESCRIPTION_FAMILY\r\nONE,NEW,Imported\r\nTWO,T2,Imported\r\n");
    form = std::make_unique<TFModels>(*main);
    ASSERT_TRUE(showActive(*form));
    ASSERT_EQ(form->cxDBTextEditBarcode->text(), QStringLiteral("OLD"));

    boxes.timer.stop(); // the import window is worked here, its boxes answered by OK
    bool imported = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxes.said << box->text();
            QMetaObject::invokeMethod(
                box, [box] { QTest::mouseClick(box->buttons().value(0), Qt::LeftButton); },
                Qt::QueuedConnection);
        } else if (auto *io = qobject_cast<TFDataIO *>(w); io && !io->Importing()) {
            QPushButton *next = imported                              ? nullptr
                                : io->cxButtonImportData->isEnabled() ? io->cxButtonImportData
                                                                      : io->cxButtonReadFile;
            imported = imported || next == io->cxButtonImportData;
            QMetaObject::invokeMethod(
                io,
                [io, next] {
                    if (next)
                        QTest::mouseClick(next, Qt::LeftButton);
                    else
                        io->close();
                },
                Qt::QueuedConnection);
        }
    });
    driver.start();
    QTest::mouseClick(form->cxButtonDataImport, Qt::LeftButton);
    driver.stop();
    ASSERT_TRUE(imported);
    ASSERT_TRUE(boxes.said.join(QLatin1Char('\n')).contains(QStringLiteral("Models updated: 1")))
        << boxes.said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->cxDBButtonEditModel->text(), QStringLiteral("ONE"));
    EXPECT_EQ(form->cxDBTextEditBarcode->text(), QStringLiteral("NEW"));

    // The window manager gives the focus back to the editor once the import window is closed.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::mouseClick(form->cxDBTextEditBarcode, Qt::LeftButton);
    pressKey(*form, Qt::Key_End);
    typeText(*form, QStringLiteral("9"));
    QTest::mouseClick(form->DBNavigatorModels->button(DataSetNavigator::Post), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select M.BARCODE || '/' || coalesce(F.DESCRIPTION, '-') from MODELS M "
                                    "left join FAMILIES F on F.ID = M.ID_FAMILY where M.MODEL = 'ONE'"))
                  .toString(),
              QStringLiteral("NEW9/Imported"));
}

// The summary of an import that refuses many pictures lists them behind its details: the box fits the
// screen, its OK button in reach.
TEST_F(EditorsByHand, SummaryOfManyRefusedPicturesFitsTheScreen)
{
    QByteArray rows = "MODEL,FILE_PATH_IMAGE\n";
    for (int i = 1; i <= 2000; ++i)
        rows += "NP" + QByteArray::number(i) + ",missing" + QByteArray::number(i) + ".jpg\n";
    qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")), rows);
    TFDataIO io(*main);
    ASSERT_TRUE(showActive(io));
    QTest::mouseClick(io.cxButtonReadFile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return io.cxButtonImportData->isEnabled(); }));
    QTest::mouseClick(io.cxButtonImportData, Qt::LeftButton);
    ASSERT_FALSE(boxes.said.isEmpty());
    EXPECT_TRUE(boxes.said.last().contains(QStringLiteral("Pictures not taken: 2000")))
        << boxes.said.last().toStdString();
    EXPECT_LE(boxes.lastBoxSize.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
}

} // namespace
} // namespace qzl::catalogue::test
