/*
 * Provides a rich text editor dialog whose text goes in and out as RTF through RichTextBox, and
 * EditRichText, which runs it modally. The toolbar merges font, size, weight, italic and underline
 * into the current character format and sets paragraph alignment. Whenever the cursor moves,
 * followCursor sets the toolbar back to match the text at the cursor, so the controls always show
 * the format under the cursor.
 */
#include "catalogue/widgets/URichEdit.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/RichTextRtf.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QFontComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace qzl::catalogue {

RichTextBox::RichTextBox(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    // Edits made by setRtf are not reported; only later changes emit rtfEdited.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_loading)
            emit rtfEdited();
    });
}

void RichTextBox::setRtf(const QString &text)
{
    m_loading = true;
    SetDocumentRtf(*document(), text);
    m_loading = false;
}

QString RichTextBox::rtf() const
{
    return DocumentRtf(*document());
}

TfrxRichEditorForm::TfrxRichEditorForm(QWidget *owner) : QDialog(owner)
{
    lcDeclareClass(this, QStringLiteral("TfrxRichEditorForm"));
    setObjectName(QStringLiteral("frxRichEditorForm"));
    setWindowTitle(resStr(rsRichTextEditor));
    resize(560, 380);

    auto *column = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    FontNameCB = new QFontComboBox(this);
    FontNameCB->setObjectName(QStringLiteral("FontNameCB"));
    FontSizeCB = new QSpinBox(this);
    FontSizeCB->setObjectName(QStringLiteral("FontSizeCB"));
    // Point sizes from 1 to 400.
    FontSizeCB->setRange(1, 400);
    tools->addWidget(FontNameCB);
    tools->addWidget(FontSizeCB);
    auto tool = [this, tools](const char *name, const QString &text, bool checkable) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setCheckable(checkable);
        tools->addWidget(b);
        return b;
    };
    BoldB = tool("BoldB", QStringLiteral("B"), true);
    ItalicB = tool("ItalicB", QStringLiteral("I"), true);
    UnderlineB = tool("UnderlineB", QStringLiteral("U"), true);
    LeftAlignB = tool("LeftAlignB", QStringLiteral("\u2190"), true);
    CenterAlignB = tool("CenterAlignB", QStringLiteral("\u2194"), true);
    RightAlignB = tool("RightAlignB", QStringLiteral("\u2192"), true);
    JustifyB = tool("JustifyB", QStringLiteral("\u2261"), true);
    tools->addStretch();
    column->addLayout(tools);

    RichEdit = new RichTextBox(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit1"));
    column->addWidget(RichEdit);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OkB = new QPushButton(QStringLiteral("OK"), this);
    OkB->setObjectName(QStringLiteral("OkB"));
    CancelB = new QPushButton(QStringLiteral("Cancel"), this);
    CancelB->setObjectName(QStringLiteral("CancelB"));
    buttons->addWidget(OkB);
    buttons->addWidget(CancelB);
    column->addLayout(buttons);
    connect(OkB, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(CancelB, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // Merging changes only the properties set in f: the selection, or the format typed next when
    // nothing is selected. Focus goes back to the text.
    auto merge = [this](const QTextCharFormat &f) {
        RichEdit->mergeCurrentCharFormat(f);
        RichEdit->setFocus();
    };
    connect(FontNameCB, &QFontComboBox::currentFontChanged, this, [merge](const QFont &font) {
        QTextCharFormat f;
        f.setFontFamilies({font.family()});
        merge(f);
    });
    connect(FontSizeCB, &QSpinBox::valueChanged, this, [merge](int size) {
        QTextCharFormat f;
        f.setFontPointSize(size);
        merge(f);
    });
    connect(BoldB, &QToolButton::clicked, this, [merge](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(f);
    });
    connect(ItalicB, &QToolButton::clicked, this, [merge](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        merge(f);
    });
    connect(UnderlineB, &QToolButton::clicked, this, [merge](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        merge(f);
    });
    const std::pair<QToolButton *, Qt::Alignment> aligns[] = {{LeftAlignB, Qt::AlignLeft},
                                                              {CenterAlignB, Qt::AlignHCenter},
                                                              {RightAlignB, Qt::AlignRight},
                                                              {JustifyB, Qt::AlignJustify}};
    for (const auto &entry : aligns) {
        const Qt::Alignment alignment = entry.second;
        // The alignment buttons are not exclusive, so followCursor runs afterwards to leave only
        // the one matching the paragraph checked.
        connect(entry.first, &QToolButton::clicked, this, [this, alignment] {
            RichEdit->setAlignment(alignment);
            followCursor();
        });
    }
    connect(RichEdit, &QTextEdit::cursorPositionChanged, this, [this] { followCursor(); });
    TranslateComponent(this);
}

void TfrxRichEditorForm::followCursor()
{
    const QTextCharFormat f = RichEdit->currentCharFormat();
    // Setting the font box and size box must not emit their change signals, or they would merge
    // formats back into the text. The tool buttons react only to clicked, which setChecked does
    // not emit.
    const QSignalBlocker b1(FontNameCB), b2(FontSizeCB);
    const QStringList families = f.fontFamilies().toStringList();
    // A format with no font family or no explicit size (point size 0) leaves that control as it
    // was.
    if (!families.isEmpty())
        FontNameCB->setCurrentFont(QFont(families.first()));
    if (f.fontPointSize() > 0)
        FontSizeCB->setValue(qRound(f.fontPointSize()));
    // Any weight from Bold up, such as Black, shows as bold.
    BoldB->setChecked(f.fontWeight() >= QFont::Bold);
    ItalicB->setChecked(f.fontItalic());
    UnderlineB->setChecked(f.fontUnderline());
    const Qt::Alignment a = RichEdit->alignment();
    // Left is checked whenever none of the other alignments is set, which covers the default
    // alignment.
    LeftAlignB->setChecked(!(a & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify)));
    CenterAlignB->setChecked(bool(a & Qt::AlignHCenter));
    RightAlignB->setChecked(bool(a & Qt::AlignRight));
    JustifyB->setChecked(bool(a & Qt::AlignJustify));
}

// Runs the editor modally. text is replaced with the edited RTF only on OK, and the result tells
// whether that happened.
bool EditRichText(QString &text, QWidget *owner)
{
    TfrxRichEditorForm editor(owner);
    editor.RichEdit->setRtf(text);
    if (editor.exec() != QDialog::Accepted)
        return false;
    text = editor.RichEdit->rtf();
    return true;
}

} // namespace qzl::catalogue
