// The models editor driven with the mouse and the keyboard, checked against what is stored.
#include "tests/catalogue/models/ModelsFixture.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UModels.h"
#include "platform/imaging/PictureDocument.h"

#include "tests/catalogue/GridDriver.h"
#include "tests/support/PictureTools.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace qzl::catalogue::test {
namespace {

// Closes any modal window that opens (a test never waits on one) and records its class. A file
// dialog, when `fileToPick` is set, is used as a person does: once its list shows the file, its
// name is typed and taken with Return (`notListed` tells when that failed).
struct ModalWatcher
{
    QStringList opened;
    QString fileToPick;
    bool notListed = false;
    QTimer timer;
    bool pickInList(QFileDialog &dialog)
    {
        QAbstractItemView *list = nullptr;
        for (QAbstractItemView *v : dialog.findChildren<QAbstractItemView *>())
            if (v->isVisible() && qobject_cast<QFileSystemModel *>(v->model()))
                list = v;
        if (!list)
            return false;
        const QString name = QFileInfo(fileToPick).fileName();
        QModelIndex item;
        waitUntil([&] {
            const QModelIndexList found = list->model()->match(
                list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole, name, 1, Qt::MatchExactly);
            item = found.isEmpty() ? QModelIndex() : found.first();
            return item.isValid();
        }, 5000);
        if (!item.isValid())
            return false;
        auto *nameField = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameField)
            return false;
        QTest::keyClicks(nameField, name);
        QTest::keyClick(nameField, Qt::Key_Return);
        return !dialog.isVisible();
    }
    ModalWatcher()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened << QString::fromLatin1(w->metaObject()->className());
                auto *files = qobject_cast<QFileDialog *>(w);
                if (files && !fileToPick.isEmpty()) {
                    timer.stop();
                    notListed = !pickInList(*files);
                    if (notListed)
                        files->reject();
                    timer.start();
                } else if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
                else
                    w->close();
            }
        });
        timer.start();
    }
};

struct ModelsByHand : ModelsFixture
{
    std::unique_ptr<TFModels> form;
    QStringList errors;
    ModalWatcher modals;

    void openForm()
    {
        form = std::make_unique<TFModels>(*main);
        for (DataGridView *g : {form->cxGridDescriptionsDBTableView, form->cxGridModelsSpecsDBTableView})
            g->gridModel()->onError = [this](const QString &m) { errors << m; };
        ASSERT_TRUE(showActive(*form));
    }
    ~ModelsByHand() override { form.reset(); }

    // Picks the entry of the combo-box cell editor in focus whose data satisfies `want`, by keys.
    void pickInCombo(const std::function<bool(const QVariant &)> &want)
    {
        auto *box = qobject_cast<QComboBox *>(QApplication::focusWidget());
        ASSERT_TRUE(box);
        int target = -1;
        for (int i = 0; i < box->count() && target < 0; ++i)
            if (want(box->itemData(i)))
                target = i;
        ASSERT_GE(target, 0);
        for (int guard = 0; box->currentIndex() != target && guard <= box->count(); ++guard)
            pressKey(*form, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), target);
    }
    // The picture "..." and a 10 × 10 mm picture in the image folder picked in the real dialog.
    void choosePicture()
    {
        modals.fileToPick = jpeg(form->Core().ImageFolder() + QStringLiteral("/photo.jpg"), 118, 118, 300);
        QTest::mouseClick(form->SpeedButtonOpenImage, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !form->cxDBImage->pixmap().isNull() || modals.notListed; }));
        ASSERT_FALSE(modals.notListed) << "the picture dialog does not list photo.jpg";
        // The window manager gives the focus back to the editor once the dialog is closed.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    int modelId(const QString &code)
    {
        return scalar(QStringLiteral("select ID from MODELS where MODEL = '%1'").arg(code)).toInt();
    }
};

// A detail row started by clicking into the details grid is not posted when its cell editor takes
// the focus; a post that fails (no detail kind yet) keeps the row, with its message, and after the
// kind is chosen Enter stores it.
TEST_F(ModelsByHand, DetailRowSurvivesItsCellEditorAndAFailedPost)
{
    const int mask = insertMask(QStringLiteral("Rings"), 30, 30);
    data::Sql s(main->IBDatabase);
    s.setSql(QStringLiteral("insert into MODELS (ID, MODEL, ID_MASK) values (0, 'RING02', %1)").arg(mask));
    s.execute();
    main->CommitRetaining();
    openForm();
    ASSERT_TRUE(form->Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {QStringLiteral("RING02")}));
    DataGridView *details = form->cxGridModelsSpecsDBTableView;
    data::DataSet &ds = form->Core().IBDataSetModelsSpecs;

    clickCell(details, 0, 2);
    EXPECT_EQ(ds.state(), data::DataSetState::Insert);
    doubleClickCell(details, 0, 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    typeText(*form, QStringLiteral("Gold"));
    pressKey(*form, Qt::Key_Return);
    EXPECT_EQ(errors.size(), 1); // no detail kind yet
    EXPECT_EQ(ds.state(), data::DataSetState::Insert);

    doubleClickCell(details, 0, 0);
    pickInCombo([](const QVariant &v) { return v.toInt() > 0; });
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return ds.state() == data::DataSetState::Browse; }));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from MODELS_SPECS where ID_MODEL = %1 and SPEC_02 = 'Gold'")
                  .arg(modelId(QStringLiteral("RING02")))),
        1);
}

// A model takes a second description and a second detail: Down past the last row and Insert start
// them.
TEST_F(ModelsByHand, SecondDescriptionAndDetail)
{
    seedOneModel();
    openForm();
    const int id = modelId(QStringLiteral("ONE"));
    const int firstSpec =
        count(QStringLiteral("select ID_SPEC from MODELS_SPECS where ID_MODEL = %1").arg(id));

    DataGridView *descriptions = form->cxGridDescriptionsDBTableView;
    clickCell(descriptions, 0, 1);
    pressKey(*form, Qt::Key_Down); // onto the new-item row
    pressKey(*form, Qt::Key_Down); // past the last row
    EXPECT_EQ(form->Core().IBDataSetDescriptions.state(), data::DataSetState::Insert);
    doubleClickCell(descriptions, 1, 0);
    pickInCombo([](const QVariant &v) { return v.toInt() != 1033; });
    pressKey(*form, Qt::Key_Tab); // to the description
    typeText(*form, QStringLiteral("Second"));
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_DESCRIPTIONS where ID_MODEL = %1").arg(id)),
              2);

    DataGridView *details = form->cxGridModelsSpecsDBTableView;
    clickCell(details, 0, 1);
    pressKey(*form, Qt::Key_Insert);
    EXPECT_EQ(form->Core().IBDataSetModelsSpecs.state(), data::DataSetState::Insert);
    doubleClickCell(details, details->currentIndex().row(), 0);
    pickInCombo([&](const QVariant &v) { return v.toInt() > 0 && v.toInt() != firstSpec; });
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_SPECS where ID_MODEL = %1").arg(id)), 2);

    // A description typed into its new-item row and left for another control is stored too (in a
    // language of its own: the default one may be taken already).
    const int second =
        count(QStringLiteral("select LCID from MODELS_DESCRIPTIONS where DESCRIPTION = 'Second'"));
    doubleClickCell(descriptions, descriptions->gridModel()->newItemRowIndex(), 0);
    pickInCombo([&](const QVariant &v) { return v.toInt() > 0 && v.toInt() != 1033 && v.toInt() != second; });
    pressKey(*form, Qt::Key_Tab); // to the description
    typeText(*form, QStringLiteral("Third"));
    QTest::mouseClick(form->cxDBTextEditBarcode, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_DESCRIPTIONS where ID_MODEL = %1").arg(id)),
              3);
    EXPECT_TRUE(modals.opened.isEmpty()) << modals.opened.join(QLatin1Char(' ')).toStdString();
}

// The first description of a model whose own fields are being edited (a barcode typed, a picture
// chosen): entering the grid posts the model, and the row then typed (language picked, Tab, text,
// Enter) is stored whole.
TEST_F(ModelsByHand, FirstDescriptionWhileTheModelIsEdited)
{
    for (const bool picture : {false, true}) {
        SCOPED_TRACE(picture);
        const QString code = picture ? QStringLiteral("RING10") : QStringLiteral("RING09");
        const int mask = insertMask(code, 10, 10);
        data::Sql s(main->IBDatabase);
        s.setSql(QStringLiteral("insert into MODELS (ID, MODEL, ID_MASK) values (0, '%1', %2)").arg(code).arg(mask));
        s.execute();
        main->CommitRetaining();
        openForm();
        ASSERT_TRUE(form->Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {code}));
        QTest::mouseClick(form->cxDBTextEditBarcode, Qt::LeftButton);
        typeText(*form, QStringLiteral("123"));
        if (picture) {
            ASSERT_NO_FATAL_FAILURE(choosePicture());
        }
        ASSERT_EQ(form->Core().IBDataSetModels.state(), data::DataSetState::Edit);

        DataGridView *descriptions = form->cxGridDescriptionsDBTableView;
        doubleClickCell(descriptions, 0, 0);
        pickInCombo([](const QVariant &v) { return v.toInt() == 1040; });
        pressKey(*form, Qt::Key_Return);
        pressKey(*form, Qt::Key_Tab); // to the description
        typeText(*form, QStringLiteral("Prima"));
        pressKey(*form, Qt::Key_Return);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(waitUntil([&] {
            return form->Core().IBDataSetDescriptions.state() == data::DataSetState::Browse;
        }));
        const int id = modelId(code);
        EXPECT_EQ(scalar(QStringLiteral("select BARCODE from MODELS where ID = %1").arg(id)).toString(),
                  QStringLiteral("123"));
        EXPECT_EQ(scalar(QStringLiteral("select DESCRIPTION from MODELS_DESCRIPTIONS where ID_MODEL = %1 and "
                                        "LCID = 1040")
                             .arg(id))
                      .toString(),
                  QStringLiteral("Prima"));
        if (picture) {
            EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where ID = %1").arg(id)).toString(),
                      code + QStringLiteral(".jpg"));
        }
        form.reset();
    }
}

// A new model typed into the empty editor (code, barcode, mask, picture) takes its first description
// while the descriptions grid already holds the focus, so nothing posts the model on the way in: the
// description's row, started by its cell editor, posts the model (and renames its picture) before the
// editor opens, and language, Tab, text, Return store the row whole.
TEST_F(ModelsByHand, FirstDescriptionOfANewModel)
{
    const int mask = insertMask(QStringLiteral("Ring"), 10, 10);
    main->CommitRetaining();
    openForm();
    ASSERT_TRUE(form->Core().IBDataSetModels.isEmpty());
    QTest::mouseClick(form->cxDBButtonEditModel, Qt::LeftButton);
    typeText(*form, QStringLiteral("ring11"));
    pressKey(*form, Qt::Key_Tab);
    typeText(*form, QStringLiteral("123"));
    QTest::mouseClick(form->cxDBLookupComboBoxMasks, Qt::LeftButton);
    QCoreApplication::processEvents();
    pressKey(*form, Qt::Key_Escape);
    for (int guard = 0; form->cxDBLookupComboBoxMasks->currentData().toInt() != mask && guard < 20; ++guard)
        pressKey(*form, Qt::Key_Down);
    ASSERT_EQ(form->cxDBLookupComboBoxMasks->currentData().toInt(), mask);
    // The grid holds the focus, browsing: a row started by a click and given up with Escape.
    clickCell(form->cxGridDescriptionsDBTableView, 0, 1);
    pressKey(*form, Qt::Key_Escape);
    ASSERT_NO_FATAL_FAILURE(choosePicture());
    ASSERT_EQ(form->Core().IBDataSetModels.state(), data::DataSetState::Edit);

    DataGridView *descriptions = form->cxGridDescriptionsDBTableView;
    doubleClickCell(descriptions, 0, 0);
    pickInCombo([](const QVariant &v) { return v.toInt() == 1040; });
    pressKey(*form, Qt::Key_Tab); // to the description
    typeText(*form, QStringLiteral("Prima"));
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const int id = modelId(QStringLiteral("RING11"));
    EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where ID = %1").arg(id)).toString(),
              QStringLiteral("RING11.jpg"));
    EXPECT_EQ(scalar(QStringLiteral("select DESCRIPTION from MODELS_DESCRIPTIONS where ID_MODEL = %1 and "
                                    "LCID = 1040")
                         .arg(id))
                  .toString(),
              QStringLiteral("Prima"));
}

// A new model started with the navigator's "+" (or from a picture with Save as New Model) shows no
// descriptions or details of the model it was started from: the description typed into the grid's
// first row is the new model's, and the first model keeps its own.
TEST_F(ModelsByHand, ANewModelStartsWithoutTheDescriptionsOfAnother)
{
    seedOneModel();
    const int mask = insertMask(QStringLiteral("Ring"), 10, 10);
    main->CommitRetaining();
    openForm();
    DataGridView *descriptions = form->cxGridDescriptionsDBTableView;
    DataGridView *details = form->cxGridModelsSpecsDBTableView;
    ASSERT_EQ(descriptions->model()->rowCount(), 2); // ONE's description and the new-item row

    QTest::mouseClick(form->DBNavigatorModels->button(DataSetNavigator::Insert), Qt::LeftButton);
    ASSERT_EQ(form->Core().IBDataSetModels.state(), data::DataSetState::Insert);
    EXPECT_EQ(descriptions->model()->rowCount(), 1); // the new-item row alone
    EXPECT_EQ(details->model()->rowCount(), 1);
    QTest::mouseClick(form->cxDBButtonEditModel, Qt::LeftButton);
    typeText(*form, QStringLiteral("new1"));
    doubleClickCell(descriptions, 0, 1);
    typeText(*form, QStringLiteral("fresh"));
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const QString descriptionsOf = QStringLiteral(
        "select list(DESCRIPTION) from MODELS_DESCRIPTIONS where ID_MODEL = (select ID from MODELS where "
        "MODEL = '%1')");
    EXPECT_EQ(scalar(descriptionsOf.arg(QStringLiteral("ONE"))).toString(), QStringLiteral("d"));
    EXPECT_EQ(scalar(descriptionsOf.arg(QStringLiteral("NEW1"))).toString(), QStringLiteral("fresh"));

    // Save as New Model starts its row the same way.
    ASSERT_TRUE(form->Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {QStringLiteral("ONE")}));
    ASSERT_EQ(descriptions->model()->rowCount(), 2);
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/w.jpg"), 118, 118, 300));
    form->SaveAsNewModel(QStringLiteral("NEW2"), doc, mask);
    ASSERT_EQ(form->Core().IBDataSetModels.state(), data::DataSetState::Insert);
    EXPECT_EQ(descriptions->model()->rowCount(), 1);
    EXPECT_EQ(details->model()->rowCount(), 1);
}

// Save as New Model of a re-shot picture named like a model that exists (M2.jpg, M2 stored), used as an
// operator does: the box asks what to do; the editor then shows, the operator leaves the code field
// with Tab and closes with OK, answering the editor's own questions. "Replace its picture" gives M2 the
// new picture; "New code" stores the picture with the model typed; neither leaves the time-stamp
// picture behind.
TEST_F(ModelsByHand, SaveAsNewModelOfACodeThatExists)
{
    const int mask = insertMask(QStringLiteral("Ring"), 80, 60);
    jpeg(image(QStringLiteral("M2.jpg")), 40, 30, 300);
    data::Sql s(main->IBDatabase);
    s.setSql(QStringLiteral("insert into MODELS (ID, MODEL, ID_MASK, FILE_PATH_IMAGE) values (0, 'M2', %1, "
                            "'M2.jpg')")
                 .arg(mask));
    s.execute();
    main->CommitRetaining();
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/M2.jpg"), 946, 710, 300));
    struct Case
    {
        const char *button;  // in the "model exists" box
        const char *typed;   // into the code field, before Tab
        const char *model;   // that ends with the new picture
        const char *picture; // its name
    } cases[] = {
        {"ReplacePictureButton", "", "M2", "M2[2].jpg"},
        {"NewCodeButton", "m3", "M3", "M3.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        modals.timer.stop(); // this test answers the boxes itself
        form = std::make_unique<TFModels>(*main);
        form->SavingNewModel = true;
        QStringList seen;
        bool typed = false;
        QTimer driver;
        driver.setInterval(20);
        bool acting = false;
        // Each step runs after the tick, so that the boxes it opens meet the next ticks.
        auto act = [&](std::function<void()> step) {
            acting = true;
            QTimer::singleShot(0, [&acting, step] {
                acting = false; // a box the step opens is answered by the next ticks
                step();
            });
        };
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (acting)
                return;
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                seen << box->text();
                QAbstractButton *answer = nullptr;
                if (box->objectName() == QLatin1String("CodeExistsBox"))
                    answer = box->findChild<QPushButton *>(QLatin1String(c.button));
                else if (box->text().contains(QLatin1String("Save changes?")))
                    answer = box->button(QMessageBox::Yes);
                else
                    answer = box->button(QMessageBox::No);
                if (answer)
                    act([answer] { QTest::mouseClick(answer, Qt::LeftButton); });
                else
                    act([box] { box->reject(); });
            } else if (w == form.get() && !typed) {
                typed = true;
                act([&] {
                    QWidget *code = form->cxDBButtonEditModel;
                    code->setFocus();
                    if (*c.typed)
                        QTest::keyClicks(code, QString::fromLatin1(c.typed));
                    QTest::keyClick(code, Qt::Key_Tab);
                    QCoreApplication::processEvents();
                    QTest::mouseClick(form->cxButtonOK, Qt::LeftButton);
                });
            } else if (w && w != form.get()) {
                seen << QString::fromLatin1(w->metaObject()->className());
                act([w] { w->close(); });
            }
        });
        driver.start();
        form->SaveAsNewModel(QStringLiteral("M2"), doc, mask);
        driver.stop();
        EXPECT_TRUE(typed) << "the editor did not show";
        EXPECT_TRUE(seen.join(QLatin1Char('\n')).contains(QStringLiteral("Model M2 already exists")))
            << seen.join(QLatin1Char('\n')).toStdString();
        const QString stored =
            scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = '%1'").arg(c.model))
                .toString();
        EXPECT_EQ(stored, QString::fromLatin1(c.picture));
        EXPECT_EQ(imaging::readPicture(image(stored)).image.width(), 946);
        EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL = 'M2'")), 1);
        EXPECT_TRUE(QDir(images).entryList({QStringLiteral("??????.??????.jpg")}, QDir::Files).isEmpty());
        form.reset();
    }
}

// A barcode typed, then the code field confirmed with Return, is kept, and Return opens no dialog.
TEST_F(ModelsByHand, ReturnInTheCodeFieldKeepsTheTypedBarcode)
{
    seedOneModel();
    openForm();
    QTest::mouseClick(form->cxDBTextEditBarcode, Qt::LeftButton);
    typeText(*form, QStringLiteral("12345"));
    QTest::mouseClick(form->cxDBButtonEditModel, Qt::LeftButton);
    pressKey(*form, Qt::Key_End);
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(modals.opened.isEmpty()) << modals.opened.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(form->cxDBTextEditBarcode->text(), QStringLiteral("12345"));
    ASSERT_TRUE(form->Core().IBDataSetModels.post());
    EXPECT_EQ(scalar(QStringLiteral("select BARCODE from MODELS where MODEL = 'ONE'")).toString(),
              QStringLiteral("12345"));
}

// A detail column with an input mask takes the value alone; the mask's literal is added.
TEST_F(ModelsByHand, MaskedDetailTakesTheValueAlone)
{
    seedOneModel();
    QString mask;
    main->CatalogueSettings->GetModelDetailEditMask(1, mask);
    ASSERT_TRUE(mask.startsWith(QLatin1String("'g. '"))) << mask.toStdString();
    const QString point = mask.contains(QLatin1Char(',')) ? QStringLiteral(",") : QStringLiteral(".");
    openForm();
    DataGridView *details = form->cxGridModelsSpecsDBTableView;
    doubleClickCell(details, 0, 1);
    pressKey(*form, Qt::Key_A, Qt::ControlModifier);
    typeText(*form, QStringLiteral("3") + point + QStringLiteral("5"));
    pressKey(*form, Qt::Key_Return);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select SPEC_01 from MODELS_SPECS where ID_MODEL = %1")
                         .arg(modelId(QStringLiteral("ONE"))))
                  .toString(),
              QStringLiteral("g. 3") + point + QStringLiteral("5"));
}

// The code field's button reads "F3"; values set by the editor's own steps (a new model from a
// picture, a picture chosen) show before the row is posted.
TEST_F(ModelsByHand, FormShowsWhatIsNotPostedYet)
{
    const int mask = insertMask(QStringLiteral("Ring"), 10, 10);
    main->CommitRetaining();
    openForm();
    EXPECT_EQ(form->cxDBButtonEditModelButton->text(), QStringLiteral("F3"));
    EXPECT_TRUE(form->cxDBButtonEditModelButton->isVisible());

    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/w.jpg"), 118, 118, 300));
    form->SaveAsNewModel(QStringLiteral("NEW7"), doc, mask);
    ASSERT_EQ(form->Core().IBDataSetModels.state(), data::DataSetState::Insert);
    EXPECT_TRUE(waitUntil([&] { return form->cxDBButtonEditModel->text() == QStringLiteral("NEW7"); }));
    EXPECT_TRUE(waitUntil([&] { return !form->cxDBImage->pixmap().isNull(); }));
    EXPECT_EQ(form->cxDBLookupComboBoxMasks->currentData().toInt(), mask);
}

TEST(EditMaskInput, LiteralsAreAdded)
{
    struct Case
    {
        const char *mask, *typed, *stored;
    };
    const Case cases[] = {
        {"'g. '\\d+[.]*\\d+", "3.5", "g. 3.5"},
        {"'g. '\\d+[.]*\\d+", "g. 3.5", "g. 3.5"},
        {"'EUR '\\d+", "12", "EUR 12"},
        {"\\d+' cm'", "12", "12 cm"},
        {"'g. '\\d+", "abc", "abc"}, // not the mask's: as typed
        {"", "free", "free"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyEditMask(QString::fromLatin1(c.mask), QString::fromLatin1(c.typed)),
                  QString::fromLatin1(c.stored))
            << c.mask << " " << c.typed;
}

} // namespace
// A camera's upright shot, stored turned with "Rotate 90 CW" in its EXIF: chosen for a portrait mask of
// its upright size, it passes the mask check without a word, and the editor shows it upright.
TEST_F(ModelsByHand, TurnedCameraPictureIsMeasuredAndShownUpright)
{
    const int mask = insertMask(QStringLiteral("Portrait"), 10, 20);
    data::Sql s(main->IBDatabase);
    s.setSql(QStringLiteral("insert into MODELS (ID, MODEL, ID_MASK) values (0, 'TALL1', %1)").arg(mask));
    s.execute();
    main->CommitRetaining();
    openForm();
    ASSERT_TRUE(form->Core().IBDataSetModels.locate(QStringLiteral("MODEL"), {QStringLiteral("TALL1")}));
    // 118 x 236 pixels at 300 DPI: 10 x 20 mm upright, stored 236 x 118.
    modals.fileToPick = qzl::test::writeTurnedJpeg(form->Core().ImageFolder() + QStringLiteral("/tall.jpg"),
                                                   QSize(118, 236), 300);
    ASSERT_FALSE(modals.fileToPick.isEmpty());
    QTest::mouseClick(form->SpeedButtonOpenImage, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form->cxDBImage->pixmap().isNull() || modals.notListed; }));
    EXPECT_EQ(modals.opened, QStringList{QStringLiteral("QFileDialog")}); // no mask warning
    // The box is a landscape: the upright picture is squeezed into it, top half red, bottom half blue.
    EXPECT_TRUE(qzl::test::showsUpright(form->cxDBImage->pixmap().toImage()));
    EXPECT_EQ(form->Core().IBDataSetModels.value(QStringLiteral("FILE_PATH_IMAGE")).toString(),
              QStringLiteral("tall.jpg"));
}

} // namespace qzl::catalogue::test
