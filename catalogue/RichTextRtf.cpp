/*
 * Converts a column's text to a QTextDocument and back. SetDocumentRtf passes RTF to the report
 * layer's reader, then rebuilds its paragraphs and runs through cursor inserts; text that is not
 * RTF goes in as plain text. DocumentRtf walks blocks and fragments back into RTF, collecting the
 * font table while it writes the body and putting the header in front once every family is known.
 * Both directions carry the RTF as bytes, one per Latin-1 character, so text that DocumentRtf
 * writes reads back through SetDocumentRtf.
 */
#include "catalogue/RichTextRtf.h"

#include "platform/report/RtfReader.h"

#include "base/LcUnit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace qzl::catalogue {

bool IsRtf(const QString &text)
{
    // Leading whitespace is ignored, so a column that starts with a line break before the group
    // still counts as RTF.
    return text.trimmed().startsWith(QLatin1String("{\\rtf"));
}

void SetDocumentRtf(QTextDocument &document, const QString &text)
{
    document.clear();
    if (!IsRtf(text)) {
        document.setPlainText(text);
        return;
    }
    // The column holds the RTF's bytes as Latin-1 characters.
    const std::vector<report::RtfParagraph> paragraphs = report::readRtf(text.toLatin1());
    QTextCursor cursor(&document);
    bool firstBlock = true;
    for (const report::RtfParagraph &p : paragraphs) {
        QTextBlockFormat block;
        // The reader's alignment codes 1, 2 and 3 give right, centred and justified; 0 and any
        // other value give left.
        switch (p.align) {
        case 1:
            block.setAlignment(Qt::AlignRight);
            break;
        case 2:
            block.setAlignment(Qt::AlignHCenter);
            break;
        case 3:
            block.setAlignment(Qt::AlignJustify);
            break;
        default:
            block.setAlignment(Qt::AlignLeft);
            break;
        }
        // A cleared document still holds one empty block. The first paragraph takes that block's
        // format instead of inserting a new one, so no empty paragraph leads the text.
        if (firstBlock)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        firstBlock = false;
        for (const report::RtfRun &run : p.runs) {
            QTextCharFormat f;
            if (!run.fontName.isEmpty())
                f.setFontFamilies({run.fontName});
            if (run.fontSize > 0)
                f.setFontPointSize(run.fontSize);
            f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(run.italic);
            f.setFontUnderline(run.underline);
            cursor.insertText(run.text, f);
        }
    }
    // Filling counts as no edit, so a freshly loaded document reports itself unmodified.
    document.setModified(false);
}

namespace {

QByteArray escapeText(const QString &text)
{
    QByteArray out;
    // Each UTF-16 unit is handled alone. Tab and line breaks become control words, and the other
    // control characters below 32 are dropped. For example, "a{é" gives a, \{ and \'e9.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == 0x2028 || u == '\n') {
            out += "\\line ";
        } else if (u >= 32 && u < 127) {
            out += char(u);
        } else if (u < 32) {
            continue;
        } else {
            const QByteArray b = WideToCodePage(QString(c), 1252);
            if (b.size() == 1 && (b[0] != '?' || u == '?'))
                out += QByteArray("\\'") + QByteArray::number(uchar(b[0]), 16).rightJustified(2, '0');
            else
                out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
    return out;
}

} // namespace

QString DocumentRtf(const QTextDocument &document)
{
    QStringList fonts;
    auto fontIndex = [&fonts](const QString &family) {
        int i = int(fonts.indexOf(family));
        if (i < 0) {
            fonts << family;
            i = int(fonts.size()) - 1;
        }
        return i;
    };
    const QString defaultFamily = document.defaultFont().family();
    // The default family is entered first so that it holds index 0, the font named by \deff0.
    fontIndex(defaultFamily);

    QByteArray body;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        body += "\\pard";
        const Qt::Alignment a = b.blockFormat().alignment();
        // Right is tested first. Left adds no control word because \pard already resets the
        // paragraph to left.
        if (a & Qt::AlignRight)
            body += "\\qr";
        else if (a & Qt::AlignHCenter)
            body += "\\qc";
        else if (a & Qt::AlignJustify)
            body += "\\qj";
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QTextCharFormat f = frag.charFormat();
            const QStringList families = f.fontFamilies().toStringList();
            const QString family = families.isEmpty() ? defaultFamily : families.first();
            const double size =
                f.fontPointSize() > 0 ? f.fontPointSize() : document.defaultFont().pointSizeF();
            body += "\\f" + QByteArray::number(fontIndex(family));
            // \fs counts half points, so 10.5 pt gives 21.
            body += "\\fs" + QByteArray::number(qRound(size * 2));
            body += f.fontWeight() >= QFont::Bold ? "\\b" : "\\b0";
            body += f.fontItalic() ? "\\i" : "\\i0";
            body += f.fontUnderline() ? "\\ul" : "\\ulnone";
            body += ' ';
            body += escapeText(frag.text());
        }
        body += "\\par\r\n";
    }

    // The header is built only now, because the font table must list every family the body loop
    // met.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        rtf += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 " + escapeText(fonts[i]) + ";}";
    rtf += "}\r\n\\viewkind4\\uc1";
    rtf += body;
    rtf += "}\r\n";
    // Each byte becomes one Latin-1 character, the form SetDocumentRtf turns back into bytes.
    return QString::fromLatin1(rtf);
}

} // namespace qzl::catalogue
