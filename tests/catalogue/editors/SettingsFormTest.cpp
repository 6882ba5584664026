#include "EditorsFixture.h"

#include "catalogue/RichTextRtf.h"
#include "catalogue/SettingsFormCore.h"
#include "catalogue/widgets/URichEdit.h"
#include "catalogue/widgets/USettingsQZKForm.h"

#include "platform/data/DataSet.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/RtfReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>

using namespace qzl::catalogue;
using namespace qzl::catalogue::test;
using qzl::data::DataSetState;

namespace {

struct FormRun
{
    QStringList warnings;
    QStringList confirmations;
    bool warningAnswer = true;
    bool confirmationAnswer = true;
};

std::unique_ptr<TFSettingsQZK> makeForm(TFMainQZK &module, FormRun &run)
{
    auto form = std::make_unique<TFSettingsQZK>(*module.CatalogueSettings);
    form->askWarning = [&run](const QString &q) {
        run.warnings << q;
        return run.warningAnswer;
    };
    form->askConfirmation = [&run](const QString &q) {
        run.confirmations << q;
        return run.confirmationAnswer;
    };
    form->chooseFolder = [](const QString &) { return QString(); };
    form->chooseLogoFile = [](const QString &) { return QString(); };
    form->editRichText = [](QString &) { return false; };
    return form;
}

// Types into a line edit as the user does.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->insert(text);
}

} // namespace

// A changed font size posts without a question; a changed detail caption asks while page settings
// exist, and No keeps the form open with the edit in place.
TEST_F(EditorsTest, SettingsFormAsksOnlyForCaptionChanges)
{
    GeneralSettingsCore &settings = *module->CatalogueSettings;
    ASSERT_TRUE(settings.PageSettingsExist());
    FormRun run;
    auto form = makeForm(*module, run);
    form->show();

    form->cxDBSpinEditFontSize->setValue(17);
    EXPECT_EQ(settings.IBDataSetSettings().state(), DataSetState::Edit);
    form->cxButtonOK->click();
    EXPECT_TRUE(run.warnings.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(settings.GetFontSize(), 17);
    module->Rollback(true); // committed with retaining after the post
    EXPECT_EQ(value("select FONT_SIZE from AA_CONFIGURATION").toInt(), 17);

    form->show();
    typeInto(form->cxDBTextEditDetailDescription[1], "Length");
    run.warningAnswer = false;
    form->cxButtonOK->click();
    ASSERT_EQ(run.warnings.size(), 1);
    EXPECT_TRUE(run.warnings[0].startsWith("There are page settings already defined. Proceding"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(settings.IBDataSetSettings().state(), DataSetState::Edit);
    EXPECT_EQ(form->cxDBTextEditDetailDescription[1]->text(), "Length");

    run.warningAnswer = true;
    form->cxButtonOK->click();
    EXPECT_FALSE(form->isVisible());
    QString caption;
    settings.GetModelDetailDescription(2, caption);
    EXPECT_EQ(caption, "Length");
    EXPECT_TRUE(settings.ChangedFields.isEmpty());
}

// Cancel discards every edit, a designed page template included; the designer runs restricted on
// the template with the "General Settings" data set, and "Save template?" decides what comes back.
TEST_F(EditorsTest, SettingsFormCancelDiscardsTheTemplate)
{
    FormRun run;
    auto form = makeForm(*module, run);
    int restrictions = -1;
    QStringList dataSets;
    form->Core().designReport = [&](qzl::report::Report &r, int flags) {
        restrictions = flags;
        dataSets = r.dataSetNames();
        EXPECT_NE(r.findDataSet("General Settings"), nullptr);
        r.createObject(qzl::report::ObjectKind::PageHeader, r.page(0));
        return true;
    };
    const QString before = value("select PAGE_TEMPLATE_XML from AA_CONFIGURATION").toString();
    form->show();
    form->cxDBSpinEditDataWidth->setValue(40);
    form->cxButtonEditPageTemplate->click();
    EXPECT_EQ(restrictions, 2 | 4 | 8 | 16 | 64);
    EXPECT_TRUE(dataSets.contains("General Settings"));
    EXPECT_EQ(run.confirmations, QStringList{"Save template?"});
    const QString designed = form->Core().Column("PAGE_TEMPLATE_XML").toString();
    EXPECT_NE(designed, before);
    EXPECT_TRUE(designed.contains("PageHeader1")) << designed.toStdString();

    // Answering No returns the text unchanged.
    run.confirmationAnswer = false;
    EXPECT_EQ(form->Core().EditPageTemplate("  "), "  ");

    form->cxButtonCancel->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(module->CatalogueSettings->IBDataSetSettings().state(), DataSetState::Browse);
    EXPECT_EQ(form->Core().Column("PAGE_TEMPLATE_XML").toString(), before);
    EXPECT_EQ(form->cxDBSpinEditDataWidth->value(), module->CatalogueSettings->GetDataWidth());
    module->Rollback(true);
    EXPECT_EQ(value("select PAGE_TEMPLATE_XML from AA_CONFIGURATION").toString(), before);
}

// The controls of the pages: "..." writes the default masks for the user's separator and currency,
// the orientation shows its picture, the logo browser starts on the stored file, the page list
// switches pages and showing the form starts on "General".
TEST_F(EditorsTest, SettingsFormControls)
{
    FormRun run;
    auto form = makeForm(*module, run);
    module->CatalogueSettings->environment().locale = QLocale(QLocale::Italian, QLocale::Italy);
    form->show();
    EXPECT_EQ(form->cxPageControl->currentIndex(), 0);
    form->cxListBoxPages->setCurrentRow(3);
    EXPECT_EQ(form->cxPageControl->currentWidget()->objectName(), "cxTabSheetCompany");

    typeInto(form->cxDBTextEditDetailEditMask[0], "x");
    typeInto(form->cxDBTextEditDetailEditMask[2], "x");
    form->cxButtonDefaultMask[0]->click();
    form->cxButtonDefaultMask[2]->click();
    EXPECT_EQ(form->cxDBTextEditDetailEditMask[0]->text(), "'g. '\\d+,*\\d+");
    EXPECT_EQ(form->cxDBTextEditDetailEditMask[2]->text(), QString::fromUtf8("'\u20ac '\\d+,*\\d+"));
    form->cxButtonDefaultMask[1]->click();
    EXPECT_EQ(form->Core().Column("MODEL_DETAIL_EDITMASK2").toString(), "");

    // The masks read as examples of their format; clicking one shows the mask itself for editing.
    form->cxListBoxPages->setCurrentRow(0);
    QLineEdit *example = form->cxDBTextEditDetailEditMaskExample[0];
    EXPECT_TRUE(example->isVisible());
    EXPECT_FALSE(form->cxDBTextEditDetailEditMask[0]->isVisible());
    EXPECT_EQ(example->text(), "g. 12,50");
    EXPECT_EQ(form->cxDBTextEditDetailEditMaskExample[2]->text(), QString::fromUtf8("\u20ac 12,50"));
    QTest::mouseClick(example, Qt::LeftButton);
    EXPECT_TRUE(form->cxDBTextEditDetailEditMask[0]->isVisible());
    EXPECT_EQ(form->cxDBTextEditDetailEditMask[0]->text(), "'g. '\\d+,*\\d+");

    form->cxRadioLandscape->click();
    EXPECT_EQ(form->Core().Column("PAPER_ORIENTATION").toInt(), 1);
    EXPECT_FALSE(form->ImageLandscape->isHidden());
    EXPECT_TRUE(form->ImagePortrait->isHidden());

    QString started;
    form->chooseLogoFile = [&started](const QString &start) {
        started = start;
        return QStringLiteral("/pictures/logo.jpg");
    };
    const QString logo = module->CatalogueSettings->GetCompanyLogoFilePath();
    form->cxButtonLogo->click();
    EXPECT_EQ(started, logo);
    EXPECT_EQ(form->cxDBButtonEditLogo->text(), "/pictures/logo.jpg");

    form->cxButtonOK->click();
    EXPECT_EQ(module->CatalogueSettings->GetPaperOrientation(), 1);
    EXPECT_EQ(module->CatalogueSettings->GetCompanyLogoFilePath(), "/pictures/logo.jpg");
    QString mask;
    module->CatalogueSettings->GetModelDetailEditMask(1, mask);
    EXPECT_EQ(mask, "'g. '\\d+,*\\d+");
}

// By keyboard: Tab goes through each detail row (description, format, "...") to the next and on to the
// rest of the form and its buttons; it is never caught in one row.
TEST_F(EditorsTest, SettingsFormTabGoesThroughTheDetailRows)
{
    FormRun run;
    auto form = makeForm(*module, run);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->cxDBTextEditDetailDescription[0]->setFocus();
    QCoreApplication::processEvents();
    QList<QWidget *> visited;
    for (int i = 0; i < 40 && !visited.contains(form->cxButtonOK); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        visited << QApplication::focusWidget();
    }
    QList<QWidget *> rows;
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            rows << form->cxDBTextEditDetailDescription[i];
        rows << form->cxDBTextEditDetailEditMask[i] << form->cxButtonDefaultMask[i];
    }
    ASSERT_GE(visited.size(), rows.size());
    EXPECT_EQ(visited.mid(0, rows.size()), rows);
    EXPECT_TRUE(visited.contains(form->cxDBTextEditDetailsDescription));
    EXPECT_TRUE(visited.contains(form->cxButtonOK));
}

// The rich-text "Edit" buttons: the editor gets the column's RTF and its result replaces the box's
// content; the user's clipboard is left alone.
TEST_F(EditorsTest, SettingsFormRichTextEdit)
{
    QGuiApplication::clipboard()->setText("the user's own clipboard");
    FormRun run;
    auto form = makeForm(*module, run);
    QString given;
    form->editRichText = [&given](QString &rtf) {
        given = rtf;
        QTextDocument doc;
        SetDocumentRtf(doc, rtf);
        QTextCursor c(&doc);
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        c.insertText(QString::fromUtf8("Tel. 0123 \u00e9"));
        rtf = DocumentRtf(doc);
        return true;
    };
    form->show();
    form->cxButtonEditCompanyData->click();
    EXPECT_EQ(given, module->CatalogueSettings->GetCompanyData());
    form->cxButtonOK->click();
    const QString stored = module->CatalogueSettings->GetCompanyData();
    EXPECT_TRUE(IsRtf(stored));
    const QString plain = qzl::report::rtfPlainText(stored.toLatin1());
    EXPECT_TRUE(plain.contains("Your Company Name")) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QString::fromUtf8("Tel. 0123 \u00e9"))) << plain.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own clipboard");
}

// RTF written from a document reads back with the same paragraphs, styles and characters (checked
// with the report layer's reader).
TEST(RichTextRtf, RoundTrip)
{
    QTextDocument doc;
    SetDocumentRtf(doc, QString::fromLatin1(kSampleCompanyData));
    const auto sample = qzl::report::readRtf(QByteArray(kSampleCompanyData));
    const auto again = qzl::report::readRtf(DocumentRtf(doc).toLatin1());
    ASSERT_EQ(again.size(), sample.size());
    for (size_t i = 0; i < sample.size(); ++i) {
        EXPECT_EQ(again[i].plainText(), sample[i].plainText()) << i;
        if (!sample[i].runs.empty()) {
            EXPECT_EQ(again[i].runs.front().bold, sample[i].runs.front().bold) << i;
            EXPECT_EQ(again[i].runs.front().fontName, sample[i].runs.front().fontName) << i;
            EXPECT_EQ(again[i].runs.front().fontSize, sample[i].runs.front().fontSize) << i;
        }
    }

    // Characters: RTF's own, code page 1252 (é, €) and one outside it (α, written as \uN).
    const QString text = QString::fromUtf8("a{b}c\\d \u00e9 \u20ac \u03b1");
    QTextDocument plain;
    QTextCursor c(&plain);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    italic.setFontUnderline(true);
    c.insertText(text, italic);
    const QString rtf = DocumentRtf(plain);
    for (const QChar ch : rtf)
        ASSERT_LT(ch.unicode(), 128) << "RTF is 7-bit text";
    const auto read = qzl::report::readRtf(rtf.toLatin1());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].plainText(), text);
    EXPECT_EQ(read[0].align, 2);
    EXPECT_TRUE(read[0].runs.front().italic);
    EXPECT_TRUE(read[0].runs.front().underline);

    // A text that is not RTF is shown as it is.
    QTextDocument err;
    SetDocumentRtf(err, "err");
    EXPECT_EQ(err.toPlainText(), "err");
}

TEST(SettingsLookups, RowsAndCaptions)
{
    registerCatalogueStrings();
    const auto align = TextAlignmentRows();
    ASSERT_EQ(align.size(), 3u);
    EXPECT_EQ(align[2].ID, 2);
    EXPECT_EQ(align[2].Caption, "Center");
    const auto position = DataPositionRows();
    ASSERT_EQ(position.size(), 4u);
    EXPECT_EQ(position[3].Caption, "Right to the picture");
    const auto width = WidthTypeRows();
    ASSERT_EQ(width.size(), 2u);
    EXPECT_EQ(width[1].Caption, "Custom");
}

TEST(EditMaskExample, ShowsATextTheMaskAccepts)
{
    const struct
    {
        const char *mask, *example;
    } cases[] = {
        {"'g. '\\d+,*\\d+", "g. 12,50"},   // the default weight mask: literal, digits, separators, digits
        {"'$ '\\d+\\.*\\d+", "$ 12.50"}, // an escaped separator stands for itself
        {"[A-Z]{3}-\\d{2}", "AAA-11"},     // a class gives its first character, a count repeats it
        {"\\d\\d?", "11"},                // an optional piece shows once
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qzl::catalogue::EditMaskExample(QString::fromUtf8(c.mask)), QString::fromUtf8(c.example)) << c.mask;
}
