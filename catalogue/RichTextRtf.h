#pragma once
// Rich text between the catalogue's RTF columns (company block, notes) and a QTextDocument: RTF is read
// with the report layer's reader (the subset those texts use) and written back as code page 1252 RTF
// with a font table, sizes, bold, italic, underline and paragraph alignment.
#include <QByteArray>
#include <QString>

class QTextDocument;

namespace qzl::catalogue {

// True when the text is RTF ("{\rtf" at its start); anything else is shown as plain text.
bool IsRtf(const QString &text);
// Fills the document from the column's text (RTF or plain).
void SetDocumentRtf(QTextDocument &document, const QString &text);
// The document as RTF; characters outside code page 1252 are written as \uN.
QString DocumentRtf(const QTextDocument &document);

} // namespace qzl::catalogue
