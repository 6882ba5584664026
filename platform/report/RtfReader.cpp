/*
 * Parses RTF in one forward scan over the bytes: a brace pushes or pops a copy of the formatting
 * state, a control word changes that state or the output, and plain bytes wait in a buffer that is
 * decoded and appended as a run whenever the formatting is about to change. A new run with the
 * same formatting as the previous one is merged into it, so paragraphs hold as few runs as the
 * formatting allows. Font table groups send their bytes to a separate buffer, stored per font
 * number. Input without the \rtf header is split into lines instead.
 */
#include "platform/report/RtfReader.h"

#include <QStringDecoder>
#include <QStringList>

#include <cctype>
#include <map>

namespace qzl::report {

namespace {

// Formatting that RTF scopes to a group: Reader copies it onto stack_ at each { and restores it at
// the matching }, so a change made inside a group ends with that group.
struct State
{
    int font = -1;
    double size = 0;
    bool bold = false, italic = false, underline = false;
    int align = 0;
    int uc = 1;  // characters to skip after \uN
    bool skip = false;  // inside a destination that is not text
    // Set by \fonttbl; while set, plain bytes build font names instead of text.
    bool fontTable = false;
};

class Reader
{
public:
    explicit Reader(const QByteArray &in) : s_(in) {}

    std::vector<RtfParagraph> read()
    {
        // The list starts with one empty paragraph so that paragraphs_.back() is valid for every
        // control word and run.
        paragraphs_.emplace_back();
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '{') {
                ++pos_;
                // Bytes gathered so far belong to the outer formatting, so they are decoded and
                // added before the state can change.
                flushBytes();
                stack_.push_back(st_);
                // A group opening with \* is a destination a reader may ignore, so the whole group
                // is skipped.
                if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == '*') {
                    st_.skip = true;
                    pos_ += 2;
                }
            } else if (c == '}') {
                ++pos_;
                flushBytes();
                // A font entry with no closing semicolon is still stored when its group ends.
                if (st_.fontTable && !fontBytes_.isEmpty())
                    storeFont();
                // The outermost closing brace, or an unmatched one, ends the scan; anything after
                // it is ignored.
                if (stack_.empty())
                    break;
                const bool wasFontTable = st_.fontTable;
                st_ = stack_.back();
                stack_.pop_back();
                if (wasFontTable && !st_.fontTable)
                    fontName_.clear();
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                ++pos_;
                addByte(c);
            }
        }
        flushBytes();
        // Drops the empty paragraph a final \par leaves: "{\rtf1 A\par}" yields one paragraph "A",
        // not two.
        if (paragraphs_.size() > 1 && paragraphs_.back().runs.empty())
            paragraphs_.pop_back();
        return paragraphs_;
    }

private:
    void control()
    {
        ++pos_;  // backslash
        if (pos_ >= s_.size())
            return;
        const char c = s_[pos_];
        // \'hh adds one raw byte, decoded later together with its neighbours; three characters are
        // consumed even when the hex is invalid.
        if (c == '\'') {
            bool ok = false;
            const int v = s_.mid(pos_ + 1, 2).toInt(&ok, 16);
            pos_ += 3;
            if (ok)
                addByte(char(v));
            return;
        }
        // A control symbol is a single non-letter character after the backslash.
        if (!std::isalpha(uchar(c))) {
            ++pos_;
            if (c == '\\' || c == '{' || c == '}')
                addByte(c);
            else if (c == '~')
                addText(QString(QChar(0xA0)));
            else if (c == '\n' || c == '\r')
                paragraph();
            return;
        }
        const int start = pos_;
        while (pos_ < s_.size() && std::isalpha(uchar(s_[pos_])))
            ++pos_;
        const QByteArray word = s_.mid(start, pos_ - start);
        bool hasParam = false;
        int param = 0;
        const int ps = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || std::isdigit(uchar(s_[pos_])))) {
            ++pos_;
            while (pos_ < s_.size() && std::isdigit(uchar(s_[pos_])))
                ++pos_;
            param = s_.mid(ps, pos_ - ps).toInt(&hasParam);
        }
        // One space after a control word is its delimiter, not text.
        if (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_;
        apply(word, hasParam, param);
    }

    void apply(const QByteArray &w, bool hasParam, int p)
    {
        if (w == "ansicpg" && hasParam) {
            // Pending bytes are flushed first so they decode with the code page that was in force
            // when they were read.
            flushBytes();
            codePage_ = p;
        } else if (w == "fonttbl") {
            st_.fontTable = true;
            st_.skip = true;
        } else if (w == "f" && hasParam) {
            flushBytes();
            if (st_.fontTable)
                fontNumber_ = p;
            else
                st_.font = p;
        } else if (w == "fcharset" && hasParam && st_.fontTable) {
            // Only charset 161 is consulted, by decode().
            fontCharset_[fontNumber_] = p;
        } else if (w == "fs" && hasParam) {
            flushBytes();
            // \fs counts half-points: \fs24 is 12 points.
            st_.size = p / 2.0;
        } else if (w == "b" || w == "i" || w == "ul" || w == "ulnone") {
            flushBytes();
            const bool on = w != "ulnone" && (!hasParam || p != 0);
            (w == "b" ? st_.bold : w == "i" ? st_.italic : st_.underline) = on;
        } else if (w == "plain") {
            flushBytes();
            st_.bold = st_.italic = st_.underline = false;
            st_.size = 0;
            st_.font = -1;
        } else if (w == "par" || w == "line") {
            paragraph();
        } else if (w == "pard") {
            flushBytes();
            st_.align = 0;
            // \pard resets the alignment of the paragraph being built as well as the state.
            paragraphs_.back().align = 0;
        } else if (w == "ql" || w == "qr" || w == "qc" || w == "qj") {
            st_.align = w == "ql" ? 0 : w == "qr" ? 1 : w == "qc" ? 2 : 3;
            // Alignment is set on the current paragraph, so a \qc anywhere inside it aligns the
            // whole paragraph.
            paragraphs_.back().align = st_.align;
        } else if (w == "uc" && hasParam) {
            st_.uc = p;
        } else if (w == "u" && hasParam) {
            flushBytes();
            // Code units above 32767 are written as negative numbers: -4064 becomes 61472; the
            // fallback characters after it are then skipped.
            addText(QString(QChar(char16_t(p < 0 ? p + 65536 : p))));
            skipFallback(st_.uc);
        } else if (w == "tab") {
            addText(QStringLiteral("\t"));
        } else if (w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict" || w == "header"
                   || w == "footer" || w == "object" || w == "listtable" || w == "listoverridetable"
                   || w == "rsidtbl" || w == "generator" || w == "xmlnstbl" || w == "themedata") {
            // skip lasts until this group closes, because the closing brace restores the saved
            // state.
            st_.skip = true;
        }
    }

    void skipFallback(int count)
    {
        while (count > 0 && pos_ < s_.size()) {
            if (s_[pos_] == '\\' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'')
                pos_ += 4;
            else if (s_[pos_] == '{' || s_[pos_] == '}')
                break;
            else
                ++pos_;
            --count;
        }
    }

    void addByte(char c)
    {
        // In the font table a semicolon ends an entry; other bytes build its name.
        if (st_.fontTable) {
            if (c != ';')
                fontBytes_ += c;
            else
                storeFont();
            return;
        }
        if (st_.skip)
            return;
        bytes_ += c;
    }

    void storeFont()
    {
        fontName_ = decode(fontBytes_).trimmed();
        fonts_[fontNumber_] = fontName_;
        fontBytes_.clear();
    }

    QString decode(const QByteArray &b)
    {
        if (b.isEmpty())
            return {};
        // Charset 161 on the current font overrides the document code page with 1253; a code page
        // with no decoder falls back to Latin-1.
        int cp = codePage_;
        auto cs = fontCharset_.find(st_.font);
        if (cs != fontCharset_.end() && cs->second == 161)
            cp = 1253;
        QStringDecoder dec(QStringLiteral("windows-%1").arg(cp).toLatin1().constData());
        if (!dec.isValid())
            return QString::fromLatin1(b);
        return dec.decode(b);
    }

    void flushBytes()
    {
        if (bytes_.isEmpty())
            return;
        // bytes_ is cleared before addText, which calls flushBytes itself; otherwise the same
        // bytes would be added twice.
        const QByteArray b = bytes_;
        bytes_.clear();
        addText(decode(b));
    }

    void addText(const QString &t)
    {
        // Text inside skipped destinations or the font table is dropped.
        if (st_.skip || st_.fontTable)
            return;
        flushBytes();
        RtfRun run;
        run.text = t;
        auto f = fonts_.find(st_.font);
        run.fontName = f != fonts_.end() ? f->second : QString();
        run.fontSize = st_.size;
        run.bold = st_.bold;
        run.italic = st_.italic;
        run.underline = st_.underline;
        auto &runs = paragraphs_.back().runs;
        if (!runs.empty()) {
            RtfRun &last = runs.back();
            // The probe takes the last run's text so that == compares formatting only.
            RtfRun probe = run;
            probe.text = last.text;
            if (probe == last) {
                last.text += t;
                return;
            }
        }
        runs.push_back(run);
    }

    void paragraph()
    {
        // A paragraph mark inside a skipped destination does not start a paragraph.
        if (st_.skip)
            return;
        flushBytes();
        paragraphs_.emplace_back();
        // The new paragraph inherits the alignment currently in force.
        paragraphs_.back().align = st_.align;
    }

    QByteArray s_;
    int pos_ = 0;
    State st_;
    std::vector<State> stack_;
    QByteArray bytes_;
    int codePage_ = 1252;
    std::map<int, QString> fonts_;
    std::map<int, int> fontCharset_;
    int fontNumber_ = 0;
    QByteArray fontBytes_;
    QString fontName_;
    std::vector<RtfParagraph> paragraphs_;
};

}  // namespace

QString RtfParagraph::plainText() const
{
    QString s;
    for (const RtfRun &r : runs)
        s += r.text;
    return s;
}

std::vector<RtfParagraph> readRtf(const QByteArray &rtf)
{
    // Plain text is read as Latin-1, with CR removed: "a\r\nb" gives paragraphs "a" and "b", and a
    // trailing line feed adds an empty paragraph.
    if (!rtf.trimmed().startsWith("{\\rtf")) {
        // Not RTF: the text as it stands, one paragraph per line.
        std::vector<RtfParagraph> out;
        for (const QString &line : QString::fromLatin1(rtf).split(QLatin1Char('\n'))) {
            RtfParagraph p;
            if (!line.isEmpty()) {
                RtfRun run;
                run.text = QString(line).remove(QLatin1Char('\r'));
                p.runs.push_back(run);
            }
            out.push_back(p);
        }
        return out;
    }
    return Reader(rtf).read();
}

// Joins each paragraph's runs, so formatting is lost but paragraph breaks are kept.
QString rtfPlainText(const QByteArray &rtf)
{
    QStringList lines;
    for (const RtfParagraph &p : readRtf(rtf))
        lines << p.plainText();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qzl::report
