#pragma once
// A reader for the part of RTF that company blocks and notes use: code page, font table, font size,
// bold, italic, underline, paragraphs, alignment, \'hh and \uN. Other destinations are skipped; damaged
// input is read as far as it goes, never refused.
#include <QByteArray>
#include <QString>

#include <vector>

namespace qzl::report {

struct RtfRun
{
    QString text;
    QString fontName;  // empty: the view's font
    double fontSize = 0;  // points; 0: the view's size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const RtfRun &) const = default;
};

struct RtfParagraph
{
    int align = 0;  // 0 left, 1 right, 2 centre, 3 justified
    std::vector<RtfRun> runs;
    QString plainText() const;
};

std::vector<RtfParagraph> readRtf(const QByteArray &rtf);
// Paragraphs joined with line feeds.
QString rtfPlainText(const QByteArray &rtf);

}  // namespace qzl::report
