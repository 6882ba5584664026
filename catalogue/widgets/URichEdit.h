#pragma once
// The rich-text editor of the company block and the notes: a text box with font, size, bold, italic,
// underline and alignment controls, OK and Cancel. It edits RTF text.
#include <QDialog>
#include <QTextEdit>

class QFontComboBox;
class QSpinBox;
class QToolButton;
class QPushButton;

namespace qzl::catalogue {

// A rich-text box over an RTF text: shows it, and tells when the user changed it.
class RichTextBox : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichTextBox(QWidget *parent = nullptr);
    void setRtf(const QString &text);
    QString rtf() const;

signals:
    // The user (not setRtf) changed the text.
    void rtfEdited();

private:
    bool m_loading = false;
};

class TfrxRichEditorForm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxRichEditorForm(QWidget *owner = nullptr);

    RichTextBox *RichEdit = nullptr;
    QFontComboBox *FontNameCB = nullptr;
    QSpinBox *FontSizeCB = nullptr;
    QToolButton *BoldB = nullptr;
    QToolButton *ItalicB = nullptr;
    QToolButton *UnderlineB = nullptr;
    QToolButton *LeftAlignB = nullptr;
    QToolButton *CenterAlignB = nullptr;
    QToolButton *RightAlignB = nullptr;
    QToolButton *JustifyB = nullptr;
    QPushButton *OkB = nullptr;
    QPushButton *CancelB = nullptr;

private:
    void followCursor();
};

// Edits an RTF text in the editor; returns true and the new text in `text` on OK.
bool EditRichText(QString &text, QWidget *owner);

} // namespace qzl::catalogue
