// The CSV table-file format of the memory table.
#include "base/LcUnit.h"
#include "foundation/nbMemTable.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <optional>
#include <utility>

#include <QBuffer>
#include <QFileDevice>

namespace {

// Reads and writes a memory table as delimited text, optionally led by a block of field and index
// definition lines between marker records. A save runs PrepareSave, SaveTable and FinishSave in
// that order. The table is locked, filter, range and master link are switched off as the flags
// ask, and lines are encoded in the system code page with CR LF and gathered into chunks. A
// compress hook may take the result from a temporary buffer at the end. A load runs PrepareLoad,
// LoadTable and FinishLoad: the encoding comes from a byte-order mark or a UTF-8 scan, ReadLine
// cuts buffered blocks into records (keeping breaks inside quoted values when enabled), ReadField
// splits them, and header names map columns to fields. Per-run state lives in State, which
// SetStreams and ForgetStreams replace, and the Finish methods undo what the Prepare methods
// recorded having done.
constexpr qint64 kReadBlock = 8192;
// The longest record whose quoted values may hold line breaks (a spreadsheet's cell holds at most
// 32,767 characters).
constexpr qint64 kMaxQuotedSpan = 1024 * 1024;
// Pending output goes to the device once it reaches this many bytes; whatever is left is written
// by the final WritePending.
constexpr qsizetype kWriteChunk = 65536;

// Whether any bit of flag is set in set.
bool has(TnbmtStorageFlags set, TnbmtStorageFlag flag)
{
    return (set & flag) != 0;
}

// A NUL counts as a break too, so outside quoted values it ends a line unless the reader refuses
// it.
bool isBreak(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// The text of a quoted string starting at `pos`: doubled quotes become one, a single quote ends it
// (pos is left after it); a text not starting with the quote gives "".
QString extractQuoted(const QString &s, qsizetype &pos, QChar quote)
{
    // An empty pos, a null quote or text not starting with the quote gives an empty result and
    // leaves pos unchanged. Example: for the text "a""b",x from 0 the result is a"b and pos ends
    // at 6, on the comma; a quote that never closes takes the rest of s.
    if (pos >= s.size() || quote.isNull() || s[pos] != quote)
        return {};
    QString out;
    ++pos;
    while (pos < s.size()) {
        if (s[pos] == quote) {
            ++pos;
            if (pos < s.size() && s[pos] == quote) {
                out += quote;
                ++pos;
                continue;
            }
            break;
        }
        out += s[pos++];
    }
    return out;
}

QString extractQuoted(const QString &s, QChar quote)
{
    qsizetype pos = 0;
    return extractQuoted(s, pos, quote);
}

bool isBlank(QChar c)
{
    // Control characters and the space are blanks, but code 0 is not, since commaList stops at it
    // as the end of the text.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// A comma list: items separated by commas or blanks outside double quotes; a trailing comma adds
// an empty item.
QStringList commaList(const QString &s)
{
    QStringList items;
    const QChar quote = QLatin1Char('"'), comma = QLatin1Char(',');
    qsizetype p = 0;
    const qsizetype n = s.size();
    while (p < n && isBlank(s[p]))
        ++p;
    // Example: String,20,"Name","",10,REQ gives six items, quoted ones without their quotes and ""
    // as an empty item; a NUL ends the list like the end of the text.
    while (p < n && s[p].unicode() != 0) {
        QString item;
        if (s[p] == quote) {
            item = extractQuoted(s, p, quote);
        } else {
            const qsizetype start = p;
            // A bare item runs to the next blank, comma or control character, so it can never hold
            // a space.
            while (p < n && s[p].unicode() > 32 && s[p] != comma)
                ++p;
            item = s.mid(start, p - start);
        }
        items << item;
        while (p < n && isBlank(s[p]))
            ++p;
        if (p < n && s[p] == comma) {
            // Only a comma that is the very last character adds the empty item: "a," gives a and
            // an empty item, but "a, " gives only a.
            if (p + 1 == n)
                items << QString();
            do
                ++p;
            while (p < n && isBlank(s[p]));
        }
    }
    return items;
}

const QString &item(const QStringList &items, int i)
{
    // Throwing here makes a definitions line with too few items fail the load instead of reading
    // past the list.
    if (i < 0 || i >= items.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    return items[i];
}

int strToInt(const QString &text)
{
    bool ok = false;
    // Blanks around the number are allowed; any other text, an empty one included, throws
    // EConvertError.
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// What the rest of a stream is as UTF-8: whether it all is, whether it holds characters beyond ASCII,
// and the first line (from 1, counted as the reader counts lines) that is not and the first that is
// (a sequence beyond ASCII). The stream's position is left where the scan stopped: at the first byte
// that cannot be UTF-8, or, with `findBoth`, once both kinds of line are found, else at the end.
struct Utf8Scan
{
    bool valid = true;
    bool beyondAscii = false;
    // 0 means not found; lines count from 1.
    int firstBadLine = 0;
    int firstUtf8Line = 0;
};

Utf8Scan scanUtf8(QIODevice *dev, bool findBoth)
{
    Utf8Scan scan;
    QByteArray block(65536, Qt::Uninitialized);
    // Lines are counted as CountBreak counts them (CR LF, a lone CR or a lone LF is one), so the
    // numbers match those reported while reading; leadLine is the line of the current sequence's
    // lead byte.
    int line = 1, leadLine = 1;
    bool afterCR = false;
    int need = 0;                  // continuation bytes still due
    uchar low = 0x80, high = 0xBF; // range of the next continuation byte
    // bad records the first invalid line and says whether the scan may stop: at once without
    // findBoth, with it only once a UTF-8 line has also been seen.
    auto bad = [&](int at) {
        scan.valid = false;
        if (!scan.firstBadLine)
            scan.firstBadLine = at;
        return !findBoth || scan.firstUtf8Line > 0;
    };
    for (;;) {
        const qint64 n = dev->read(block.data(), block.size());
        if (n <= 0)
            break;
        const auto *b = reinterpret_cast<const uchar *>(block.constData());
        for (qint64 i = 0; i < n; ++i) {
            const uchar c = b[i];
            if (need > 0) {
                // The first continuation byte may have a narrowed range set by the lead byte; once
                // it is accepted the range goes back to the usual continuation bytes.
                if (c >= low && c <= high) {
                    low = 0x80;
                    high = 0xBF;
                    // A completed sequence marks its line as UTF-8; if an invalid line is already
                    // known, both are found and the scan ends.
                    if (--need == 0 && !scan.firstUtf8Line) {
                        scan.firstUtf8Line = leadLine;
                        if (!scan.valid)
                            return scan;
                    }
                    continue;
                }
                // A sequence cut short: its lead byte's line is not UTF-8; this byte starts afresh.
                need = 0;
                low = 0x80;
                high = 0xBF;
                if (bad(leadLine))
                    return scan;
            }
            // ASCII bytes only advance the line count; afterCR makes CR LF a single break.
            if (c < 0x80) {
                if (c == '\r')
                    ++line;
                else if (c == '\n' && !afterCR)
                    ++line;
                afterCR = c == '\r';
                continue;
            }
            afterCR = false;
            scan.beyondAscii = true;
            leadLine = line;
            // Shortest forms only, no surrogates, nothing above U+10FFFF.
            if (c >= 0xC2 && c <= 0xDF) {
                need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                need = 2;
                // Example: after the lead byte E0 the next byte must be A0..BF, which shuts out
                // overlong forms; after ED it must be at most 9F, which shuts out surrogates.
                if (c == 0xE0)
                    low = 0xA0;
                else if (c == 0xED)
                    high = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                need = 3;
                if (c == 0xF0)
                    low = 0x90;
                else if (c == 0xF4)
                    high = 0x8F;
            } else if (bad(line)) {
                return scan;
            }
        }
    }
    // A sequence cut by the end of the file.
    if (need > 0)
        bad(leadLine);
    return scan;
}

void truncateDevice(QIODevice *dev)
{
    // A memory buffer or a file is emptied so the save replaces its content; any other device is
    // written from where it stands.
    if (auto *buf = qobject_cast<QBuffer *>(dev)) {
        buf->buffer().clear();
        buf->seek(0);
    } else if (auto *file = qobject_cast<QFileDevice *>(dev)) {
        if (file->size() > 0)
            file->resize(0);
        file->seek(0);
    }
}

QString doubleQuoted(const QString &text)
{
    // Always uses the double quote, whatever CSVQuote is: labels, masks and default expressions in
    // a definitions line are read back by commaList, which only knows that quote.
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

}  // namespace

struct TnbmtMemTableCSVStreamFormat::State
{
    // The table and devices are held as plain pointers and never deleted by State; only temp is
    // owned.
    TnbmtMemTable *table = nullptr;
    QIODevice *target = nullptr;
    // The device actually written or read: target itself, or temp when a compress or decompress
    // hook is set.
    QIODevice *work = nullptr;
    std::unique_ptr<QBuffer> temp;
    TFormatSettings savedSettings;
    // These flags tell FinishSave and FinishLoad which Prepare steps ran, so a run that failed
    // part way undoes only those.
    bool settingsSaved = false;
    bool controlsDisabled = false;
    bool locked = false;

    // saving
    bool wasFiltered = false, wasRange = false, wasMaster = false;
    // Per field index, whether its value goes into the file; set by SelectSaveFields.
    std::vector<bool> written;
    // Encoded output not yet written to work.
    QByteArray out;
    int codePage = 1252;

    // loading
    bool savedPersistent = false, savedIndexes = true;
    // The current record before a load, 0 when none was kept; FinishLoad goes back to it if it is
    // still valid.
    TnbmtMemTable::TBookmark kept = 0;
    // One block of bytes (raw, or for UTF-16 re-encoded as UTF-8) with the read position and fill
    // length inside it.
    QByteArray buffer;
    qint64 bufPos = 0, bufLen = 0;
    // Size of work at the start, the base of the load percentage; 0 turns load progress off.
    qint64 streamSize = 0;
    int blocksRead = 0;
    // True when only line breaks followed the start position; ReadDefinitions and ReadRecords then
    // do nothing.
    bool streamEmpty = true;
    bool utf8 = false;
    // A file with a UTF-16 byte-order mark: read block by block and handed on as UTF-8.
    std::optional<QStringDecoder> utf16;
    // Undecoded UTF-16 bytes of the last read.
    QByteArray raw;
    int lineNumber = 0;     // the line in `line`
    int nextLineNumber = 1; // the line the next read starts on
    bool afterCR = false;   // within a run of breaks: the last one was a CR
    // False once ReadLine returns an empty line, which callers take as the end of the data.
    bool haveLine = false;
    QString line;
    qsizetype linePos = 0;
    std::vector<int> columns;  // field index per column, -1 unmapped
};

TnbmtMemTableCSVStreamFormat::TnbmtMemTableCSVStreamFormat(QObject *owner)
    : QObject(owner), S(std::make_unique<State>())
{}

TnbmtMemTableCSVStreamFormat::~TnbmtMemTableCSVStreamFormat() = default;

void TnbmtMemTableCSVStreamFormat::SetCSVFieldDelimiter(QChar c)
{
    // A null character is ignored and the previous delimiter stays.
    if (!c.isNull())
        FFieldDelimiter = c;
}

void TnbmtMemTableCSVStreamFormat::SetStreams(TnbmtMemTable *table, QIODevice *stream)
{
    // The whole run state is replaced, so nothing buffered or recorded by an earlier save or load
    // carries over.
    S = std::make_unique<State>();
    S->table = table;
    S->target = stream;
}

void TnbmtMemTableCSVStreamFormat::ForgetStreams()
{
    // Drops the table and stream along with all run state; LineNumber then reports 0.
    S = std::make_unique<State>();
}

// ---- codings

QString TnbmtMemTableCSVStreamFormat::Escape(const QString &text)
{
    // Example: a%b followed by a line feed becomes a%%b%n. The percent is doubled so Unescape can
    // tell an escape from a literal one, and the result holds no CR, LF or NUL, so a text value
    // never breaks its record.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0:
            out += QStringLiteral("%0");
            break;
        case '\n':
            out += QStringLiteral("%n");
            break;
        case '\r':
            out += QStringLiteral("%c");
            break;
        case '%':
            out += QStringLiteral("%%");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString TnbmtMemTableCSVStreamFormat::Unescape(const QString &text)
{
    // Text without a percent can hold no escape and comes back as it is.
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            out += c; // a lone "%" at the end ("10%") is never written: kept as it stands
            break;
        }
        // Reads the character after the percent and moves past it.
        const QChar n = text[++i];
        switch (n.unicode()) {
        case '%':
            out += QLatin1Char('%');
            break;
        case '0':
            out += QChar(0);
            break;
        case 'c':
            out += QLatin1Char('\r');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        default:  // never written: both characters are kept
            out += c;
            out += n;
        }
    }
    return out;
}

QString TnbmtMemTableCSVStreamFormat::SixBitEncode(const QByteArray &bytes)
{
    // Packs the bytes low bits first into six-bit groups, each written as the character 32 plus
    // the group's value (32..95). Example: the one byte 65 gives groups 1 and 1, written as two
    // '!' (code 33); every three bytes make four characters.
    QString out;
    // (4n+2)/3 is the character count for n bytes: 1 byte gives 2, 2 give 3, 3 give 4.
    out.reserve((4 * bytes.size() + 2) / 3);
    quint32 bits = 0;
    int count = 0;
    for (char ch : bytes) {
        bits |= quint32(quint8(ch)) << count;
        count += 8;
        while (count >= 6) {
            out += QChar(char16_t(32 + (bits & 63)));
            bits >>= 6;
            count -= 6;
        }
    }
    // The 2 or 4 leftover bits make a last, partial group.
    if (count > 0)
        out += QChar(char16_t(32 + (bits & 63)));
    return out;
}

QByteArray TnbmtMemTableCSVStreamFormat::SixBitDecode(const QString &text)
{
    // 3 bits in 4 of the characters, rounded down: the padding bits of the last group are dropped,
    // so two characters give one byte and three give two.
    const qsizetype total = 3 * text.size() / 4;
    QByteArray out;
    out.reserve(total);
    quint32 bits = 0;
    int count = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Only characters the encoder writes are accepted; any other throws EConvertError naming
        // the whole text.
        if (u < 32 || u > 95)
            throw EConvertError(QStringLiteral("'%1' is not a valid six-bit text").arg(text));
        bits |= quint32(u - 32) << count;
        count += 6;
        // One byte per character is enough, since each character adds only six bits and the held
        // bit count never passes 12; the total cap drops the last group's padding.
        if (count >= 8 && out.size() < total) {
            out += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    return out;
}

// ---- saving

QString TnbmtMemTableCSVStreamFormat::Quoted(const QString &text) const
{
    // With no quote character a value goes out as it stands, with nothing doubled.
    if (CSVQuote.isNull())
        return text;
    QString t = text;
    t.replace(CSVQuote, QString(2, CSVQuote));
    return CSVQuote + t + CSVQuote;
}

void TnbmtMemTableCSVStreamFormat::WriteLine(const QString &line)
{
    // Definition, header and record lines alike are encoded in the code page chosen by PrepareSave
    // and end with CR LF.
    S->out += qzl::WideToCodePage(line, S->codePage);
    S->out += "\r\n";
    if (S->out.size() >= kWriteChunk)
        WritePending();
}

void TnbmtMemTableCSVStreamFormat::WritePending()
{
    if (S->out.isEmpty())
        return;
    // The output is emptied before the write, so after a short write throws, FinishSave does not
    // send the same bytes again.
    const QByteArray pending = std::exchange(S->out, QByteArray());
    if (S->work->write(pending) != pending.size())
        throw EDatabaseError(QStringLiteral("Stream write error"));
}

void TnbmtMemTableCSVStreamFormat::SelectSaveFields()
{
    TnbmtMemTable *t = S->table;
    S->written.assign(size_t(t->FieldCount()), false);
    for (int i = 0; i < t->FieldCount(); ++i) {
        TField *f = t->Fields(i);
        bool w = false;
        // A blob is skipped outright unless blobs are saved; when they are it is saved whatever
        // its kind, save for the aggregate case and the visibility check below.
        if (f->IsBlob()) {
            if (!has(sfBlobs, sfSaveBlobs))
                continue;
            w = true;
        }
        switch (f->FieldKind) {
        case fkData:
        case fkInternalCalc:
            w = w || has(sfData, sfSaveData);
            break;
        case fkCalculated:
            w = w || has(sfCalculated, sfSaveCalculated);
            break;
        case fkLookup:
            w = w || has(sfLookup, sfSaveLookup);
            break;
        case fkAggregate:
            w = false;
            break;
        }
        // Hidden fields are dropped last, overriding every rule above unless non-visible fields
        // are saved.
        if (!f->Visible && !has(sfNonVisible, sfSaveNonVisible))
            w = false;
        S->written[size_t(i)] = w;
    }
}

void TnbmtMemTableCSVStreamFormat::PrepareSave()
{
    // Deltas are refused before anything is changed, so this failure leaves the table untouched.
    if (has(sfDeltas, sfSaveDeltas))
        throw EMemTableError(QStringLiteral("Saving deltas is supported only in binary format."));
    TnbmtMemTable *t = S->table;
    // Each step FinishSave must undo sets its flag right after it, so a failure part way leaves an
    // accurate record.
    t->DisableControls();
    S->controlsDisabled = true;
    t->Lock();
    S->locked = true;
    t->SetSaving(true);
    t->Progress(0, mtpcSave);
    S->codePage = qzl::SystemCodePage();
    // The previous states are kept even when they are left on, and FinishSave turns each one on
    // again if it was on.
    S->wasFiltered = t->Filtered();
    S->wasRange = t->RangeActive();
    S->wasMaster = t->MasterLinkActive();
    if (S->wasFiltered && has(sfFiltered, sfSaveFiltered))
        t->SetFiltered(false);
    if (S->wasMaster && has(sfIgnoreMasterDetail, sfSaveIgnoreMasterDetail))
        t->SetMasterLinkActive(false);
    if (S->wasRange && has(sfIgnoreRange, sfSaveIgnoreRange))
        t->SetRangeActive(false);
    // With a compress hook the text goes to a memory buffer first; FinishSave hands it to the
    // hook.
    if (OnCompress) {
        S->temp = std::make_unique<QBuffer>();
        S->temp->open(QIODevice::ReadWrite);
        S->work = S->temp.get();
    } else {
        S->work = S->target;
    }
    // Append moves to the end of a seekable device, insert writes at the current position, and
    // otherwise the device is emptied.
    if (has(sfAppend, sfSaveAppend)) {
        if (!S->work->isSequential())
            S->work->seek(S->work->size());
    } else if (!has(sfAppend, sfSaveInsert)) {
        truncateDevice(S->work);
    }
    SelectSaveFields();
    t->MarkIndexesDirty();
    S->savedSettings = t->FormatSettings;
    S->settingsSaved = true;
    // Without the local-format flag values are written in the fixed format PrepareLoad also reads
    // by default; FinishSave puts the table's own settings back.
    if (!has(sfLocalFormat, sfSaveLocalFormat))
        t->FormatSettings = TFormatSettings::Fixed();
}

QString TnbmtMemTableCSVStreamFormat::FieldLine(TField *f) const
{
    // Form: Name=Type,Size,"Label","Mask",Width[,REQ][,RO][,INV],Kind,"Default". ApplyFieldLine
    // relies on the kind and default being the last two items.
    QString s = f->FieldName + QLatin1Char('=') + FieldTypeNames().value(f->DataType) + QLatin1Char(',')
                + QString::number(f->Size) + QLatin1Char(',') + doubleQuoted(f->DisplayName())
                + QLatin1Char(',') + doubleQuoted(f->EditMask) + QLatin1Char(',')
                + QString::number(f->DisplayWidth);
    if (f->Required)
        s += QStringLiteral(",REQ");
    if (f->ReadOnly)
        s += QStringLiteral(",RO");
    if (!f->Visible)
        s += QStringLiteral(",INV");
    s +=
        QLatin1Char(',')
        + (has(sfFieldKind, sfSaveFieldKind) ? FieldKindNames().value(f->FieldKind) : QStringLiteral("Data"));
    s += QLatin1Char(',') + doubleQuoted(f->DefaultExpression);
    return s;
}

QString TnbmtMemTableCSVStreamFormat::IndexLine(const TIndexDef &d) const
{
    // Name=Fields,Display followed by any of DESC, CASE, NONMT and UNIQ, which ApplyIndexLine
    // finds anywhere in the line.
    QString s = d.Name + QLatin1Char('=') + Quoted(d.Fields) + QLatin1Char(',') + Quoted(d.DisplayName());
    if (d.Options & ixDescending)
        s += QStringLiteral(",DESC");
    if (d.Options & ixCaseInsensitive)
        s += QStringLiteral(",CASE");
    if (d.Options & ixNonMaintained)
        s += QStringLiteral(",NONMT");
    if (d.Options & ixUnique)
        s += QStringLiteral(",UNIQ");
    return s;
}

void TnbmtMemTableCSVStreamFormat::WriteDefinitions()
{
    TnbmtMemTable *t = S->table;
    const bool placeholders = has(sfPlaceHolders, sfSavePlaceholders);
    // Markers are records whose first value is a @@...@@ word; ReadDefinitions matches them by
    // that first value alone.
    WriteLine(Quoted(QStringLiteral("@@FILE VERSION@@")) + FFieldDelimiter + Quoted(QStringLiteral("251")));
    WriteLine(Quoted(QStringLiteral("@@TABLEDEF START@@")));
    // With placeholders every field is described, keeping the definitions in step with the
    // placeholder columns of each record.
    for (int i = 0; i < t->FieldCount(); ++i)
        if (S->written[size_t(i)] || placeholders)
            WriteLine(Quoted(FieldLine(t->Fields(i))));
    // The index block sits inside the table block, after the field lines and before the end
    // marker.
    if (has(sfIndexDef, sfSaveIndexDef)) {
        WriteLine(Quoted(QStringLiteral("@@INDEXDEF START@@")));
        for (const TIndexDef &d : t->IndexDefs())
            WriteLine(Quoted(IndexLine(d)));
        WriteLine(Quoted(QStringLiteral("@@INDEXDEF END@@")));
    }
    WriteLine(Quoted(QStringLiteral("@@TABLEDEF END@@")));
}

QString TnbmtMemTableCSVStreamFormat::ValueText(TField *f, bool &quote, bool &isNull)
{
    // Text is escaped and bytes six-bit encoded so neither can hold a line break; booleans use the
    // configured true and false words, other types their own string form.
    isNull = f->IsNull();
    QString text;
    const bool textType = IsTextType(f->DataType);
    const bool byteType = !textType && IsByteDataType(f->DataType);
    if (!isNull) {
        if (textType)
            text = Escape(f->AsString());
        else if (byteType)
            text = SixBitEncode(f->AsBytes());
        else if (f->DataType == ftBoolean)
            text = f->AsBoolean() ? CSVTrueString : CSVFalseString;
        else
            text = f->AsString();
    }
    // The hook gets the encoded text and may change both it and the null flag before quoting is
    // decided.
    if (OnFormatSaveField)
        OnFormatSaveField(this, f, isNull, text);
    // A null value is never quoted and writes as nothing, so ReadField reads it back as null; a
    // non-null empty text is quoted and reads back as empty, not null.
    quote = !isNull && (!has(sfQuoteOnlyStrings, sfSaveQuoteOnlyStrings) || textType || byteType);
    return isNull ? QString() : text;
}

void TnbmtMemTableCSVStreamFormat::WriteRecords()
{
    TnbmtMemTable *t = S->table;
    const bool placeholders = has(sfPlaceHolders, sfSavePlaceholders);
    // When set, the record delimiter is one more character after each record, before the CR LF.
    const QString recordEnd = CSVRecordDelimiter.isNull() ? QString() : QString(CSVRecordDelimiter);
    // The header holds display names, which MatchColumnToField compares when loading.
    if (!has(sfNoHeader, sfSaveNoHeader)) {
        QStringList names;
        for (int i = 0; i < t->FieldCount(); ++i)
            if (S->written[size_t(i)] || placeholders)
                names << Quoted(t->Fields(i)->DisplayName());
        WriteLine(names.join(FFieldDelimiter) + recordEnd);
    }
    // Without the data flag only the header is written.
    if (!has(sfData, sfSaveData))
        return;
    t->SavedCompletely = true;
    int saved = 0;
    // Records go out in the current index order, skipping those RecordVisible rejects.
    const std::vector<int> order = t->IndexOrder();
    const int count = int(order.size());
    // Puts the table back to no save record on every way out of the loop, exceptions included.
    struct ReadReset
    {
        TnbmtMemTable *t;
        ~ReadReset() { t->SetCurrentRecordForSave(-1); }
    } reset{t};
    QString line;
    for (int n = 0; n < count; ++n) {
        // Reaching SaveLimit leaves SavedCompletely false; records the hook rejects do not count
        // toward it.
        if (t->SaveLimit > 0 && saved >= t->SaveLimit) {
            t->SavedCompletely = false;
            break;
        }
        // Example: with 1000 records the reports are 0, 10, 20 and so on at positions 0, 100, 200;
        // count is never 0 inside the loop.
        if (n % 100 == 0)
            t->Progress(int(qint64(n) * 100 / count), mtpcSave);
        const int idx = order[size_t(n)];
        if (!t->RecordVisible(idx))
            continue;
        t->SetCurrentRecordForSave(idx);
        bool accept = true;
        if (t->OnSaveRecord)
            t->OnSaveRecord(t, accept);
        if (!accept)
            continue;
        line.clear();
        bool first = true;
        // A placeholder column gets its delimiter but no value, so each record has as many columns
        // as the header.
        for (int i = 0; i < t->FieldCount(); ++i) {
            const bool w = S->written[size_t(i)];
            if (!w && !placeholders)
                continue;
            if (!first)
                line += FFieldDelimiter;
            first = false;
            if (!w)
                continue;
            TField *f = t->Fields(i);
            if (t->OnSaveField)
                t->OnSaveField(t, i, f);
            bool quote = false, isNull = false;
            const QString text = ValueText(f, quote, isNull);
            line += quote ? Quoted(text) : text;
        }
        WriteLine(line + recordEnd);
        ++saved;
    }
}

void TnbmtMemTableCSVStreamFormat::SaveTable()
{
    // Needs PrepareSave first, which sets the work device and the written list; the last partial
    // chunk is flushed before OnAfterSave runs.
    if (OnBeforeSave)
        OnBeforeSave(this);
    if (has(sfDef, sfSaveDef))
        WriteDefinitions();
    WriteRecords();
    WritePending();
    if (OnAfterSave)
        OnAfterSave(this);
}

void TnbmtMemTableCSVStreamFormat::FinishSave()
{
    TnbmtMemTable *t = S->table;
    // Only a failed save gets here with lines not yet written: what was gathered still goes out.
    if (S->work && !S->out.isEmpty()) {
        const QByteArray pending = std::exchange(S->out, QByteArray());
        S->work->write(pending);
    }
    if (S->settingsSaved)
        t->FormatSettings = S->savedSettings;
    S->settingsSaved = false;
    // The hook reads the buffer from its start and writes to the real target; after a failed save
    // it still gets what was gathered.
    if (OnCompress && S->temp) {
        S->temp->seek(0);
        OnCompress(t, S->temp.get(), S->target);
    }
    // Each state that was on before the save is switched on again, whether or not PrepareSave
    // switched it off.
    if (S->wasMaster)
        t->SetMasterLinkActive(true);
    if (S->wasRange)
        t->SetRangeActive(true);
    if (S->wasFiltered)
        t->SetFiltered(true);
    t->SetSaving(false);
    t->Progress(100, mtpcSave);
    if (S->locked)
        t->Unlock();
    S->locked = false;
    t->MarkIndexesDirty();
    if (S->controlsDisabled)
        t->EnableControls();
    S->controlsDisabled = false;
    // The temporary buffer lives until here so the compress hook could read it.
    S->temp.reset();
}

// ---- loading

void TnbmtMemTableCSVStreamFormat::PrepareLoad()
{
    // Order the load needs: lock and switch off persistence and indexes, pick the work device,
    // detect the encoding, then skip leading breaks so streamEmpty is known before
    // ReadDefinitions.
    TnbmtMemTable *t = S->table;
    t->DisableControls();
    S->controlsDisabled = true;
    t->Lock();
    S->locked = true;
    t->SetLoading(true);
    S->savedPersistent = t->Persistent;
    S->savedIndexes = t->EnableIndexes;
    // Indexes stay off while records are appended; FinishLoad restores both settings and rebuilds
    // the indexes once.
    t->Persistent = false;
    t->EnableIndexes = false;
    t->IgnoreReadOnly = true;
    t->IgnoreAutoIncPopulation = true;
    // The current record is kept only when the table is open, not empty and set to reposition.
    if (t->Active() && t->RecordCount() > 0 && t->AutoReposition)
        S->kept = t->GetBookmark();
    t->Progress(0, mtpcLoad);
    if (OnDeCompress) {
        // From-start rewinds the compressed source before decompressing, or the plain source
        // before reading.
        if (has(sfFromStart, sfLoadFromStart))
            S->target->seek(0);
        S->temp = std::make_unique<QBuffer>();
        S->temp->open(QIODevice::ReadWrite);
        // The whole decompressed text is held in memory and read from its start.
        OnDeCompress(t, S->target, S->temp.get());
        S->temp->seek(0);
        S->work = S->temp.get();
    } else {
        S->work = S->target;
        if (has(sfFromStart, sfLoadFromStart))
            S->work->seek(0);
    }
    // Only clears the column mapping and loaded names; the real mapping is made after the
    // definitions are read.
    SelectLoadFields(false);
    S->buffer.resize(kReadBlock);
    S->streamSize = S->work->size();
    S->savedSettings = t->FormatSettings;
    S->settingsSaved = true;
    if (!has(sfLocalFormat, sfLoadLocalFormat))
        t->FormatSettings = TFormatSettings::Fixed();
    S->codePage = qzl::SystemCodePage();

    // A leading UTF-8 byte-order mark makes the file UTF-8 (a spreadsheet's export), and so do bytes
    // that are valid UTF-8 and not all ASCII (what most text editors save); otherwise it is 8-bit
    // text in the active code page, as the program writes it: accented letters in a code page are
    // not valid UTF-8. Line breaks before the first line are skipped: only a file with no line at all
    // is empty.
    const QByteArray mark = S->work->peek(2);
    // A UTF-16 mark is consumed, and FillBuffer turns the rest into UTF-8 bytes block by block, so
    // the reader then works as for UTF-8.
    if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
        S->work->read(2);
        S->utf16.emplace(mark == "\xFF\xFE" ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        S->utf8 = true;
    } else if (!S->work->isSequential()) {
        const qint64 start = S->work->pos();
        // With RefuseMixedEncodings the scan goes on until it has both an invalid and a UTF-8 line
        // to report; otherwise it stops at the first invalid byte.
        const Utf8Scan scan = scanUtf8(S->work, RefuseMixedEncodings);
        S->work->seek(start);
        // Read whole in the code page, the UTF-8 lines of a mixed file would change silently.
        if (!scan.valid && scan.firstUtf8Line > 0 && RefuseMixedEncodings)
            throw ECSVMixedEncoding(scan.firstBadLine, scan.firstUtf8Line);
        // Example: a file of pure ASCII stays in code-page mode, where it reads the same; one
        // whose accented letters are valid UTF-8 is read as UTF-8.
        S->utf8 = scan.valid && scan.beyondAscii;
    }
    FillBuffer();
    // The UTF-8 mark is looked for in the first block and skipped, whatever the scan found.
    if (S->bufLen - S->bufPos >= 3 && S->buffer.mid(S->bufPos, 3) == "\xEF\xBB\xBF") {
        S->utf8 = true;
        S->bufPos += 3;
    }
    S->afterCR = false;
    // The skipped breaks are still counted, so reported line numbers match the file.
    for (;;) {
        if (S->bufPos >= S->bufLen && !FillBuffer())
            break;
        if (!isBreak(S->buffer[S->bufPos]))
            break;
        // A NUL here is refused only where ReadLine would refuse it too.
        if (S->buffer[S->bufPos] == '\0' && QuotedLineBreaks && RefuseUnclosedQuotes)
            throw ECSVNulOutsideQuotes(S->nextLineNumber);
        CountBreak(S->buffer[S->bufPos]);
        ++S->bufPos;
    }
    S->streamEmpty = S->bufPos >= S->bufLen;
}

// CR LF, a lone CR and a lone LF each end one line; NUL ends none.
void TnbmtMemTableCSVStreamFormat::CountBreak(char c)
{
    if (c == '\r')
        ++S->nextLineNumber;
    else if (c == '\n' && !S->afterCR)
        ++S->nextLineNumber;
    // Example: CR LF counts one line, LF CR counts two, CR CR counts two.
    S->afterCR = c == '\r';
}

int TnbmtMemTableCSVStreamFormat::LineNumber() const
{
    // The line the last record read began on; 0 before any read or without run state.
    return S ? S->lineNumber : 0;
}

bool TnbmtMemTableCSVStreamFormat::ReadingUtf8() const
{
    return S && S->utf8;
}

bool TnbmtMemTableCSVStreamFormat::FillBuffer()
{
    // Returns at once while unread bytes remain; only an exhausted buffer is refilled, from
    // position 0.
    if (S->bufPos < S->bufLen)
        return true;
    S->bufPos = 0;
    S->bufLen = 0;
    if (!S->work)
        return false;
    if (S->utf16) {
        // A character may be split between two blocks: the decoder keeps its first half.
        S->raw.resize(kReadBlock);
        // A block may decode to nothing (half a character), so reading goes on until text comes
        // out or the device is exhausted.
        for (;;) {
            const qint64 n = S->work->read(S->raw.data(), kReadBlock);
            if (n <= 0)
                return false;
            S->buffer = QString((*S->utf16)(QByteArrayView(S->raw.constData(), n))).toUtf8();
            if (!S->buffer.isEmpty())
                break;
        }
        S->bufLen = S->buffer.size();
    } else {
        const qint64 n = S->work->read(S->buffer.data(), kReadBlock);
        if (n <= 0)
            return false;
        S->bufLen = n;
    }
    // Every 100th block reports the position as a share of the size: 400 KiB into 1 MiB gives 39.
    if (++S->blocksRead % 100 == 0 && S->streamSize > 0)
        S->table->Progress(int(S->work->pos() * 100 / S->streamSize), mtpcLoad);
    return true;
}

bool TnbmtMemTableCSVStreamFormat::ReadLine()
{
    // Gathers the bytes of one record, which may span several blocks and, with quoted breaks,
    // several lines; then swallows the breaks after it and decodes the bytes.
    QByteArray bytes;
    bool ended = false;
    // The record's line is the one the reader is on before its first byte; breaks inside it only
    // advance nextLineNumber.
    const int first = S->nextLineNumber;
    // A quoted value may hold line breaks (a spreadsheet's cell of two lines): the record goes on to
    // the break after its quote closes. The quote and the delimiter are looked for as bytes, which
    // both the code page and UTF-8 keep for ASCII.
    const bool multiLine = QuotedLineBreaks && !CSVQuote.isNull() && CSVQuote.unicode() < 0x80 &&
                           FFieldDelimiter.unicode() < 0x80;
    S->afterCR = false;
    const char quote = char(CSVQuote.unicode()), delimiter = char(FFieldDelimiter.unicode());
    // A NUL is no line break in a file read so: taken for one, it would split its record in two.
    const bool refuseNul = multiLine && RefuseUnclosedQuotes;
    // The quote state carries over block refills, since a block may end inside a value. Example:
    // "a""b",c goes Quoted, AfterQuote, Quoted again for the doubled quote, AfterQuote, FieldStart
    // at the comma, Bare at c, and ends at the break.
    enum { FieldStart, Bare, Quoted, AfterQuote } state = FieldStart;
    int quoteLine = 0; // the line the quoted value being read opened on
    while (!ended) {
        if (S->bufPos >= S->bufLen && !FillBuffer())
            break;
        const char *data = S->buffer.constData();
        qint64 i = S->bufPos;
        // Without quoted breaks a record ends at the first break byte, quotes or not.
        if (!multiLine) {
            while (i < S->bufLen && !isBreak(data[i]))
                ++i;
        } else {
            for (; i < S->bufLen; ++i) {
                const char c = data[i];
                if (state == Quoted) {
                    // A quote left open would take the rest of the file into one record: past a
                    // spreadsheet cell's greatest length many times over, a break ends the record as
                    // in a file of one record per line, and the quote is found open.
                    if (c == quote) {
                        state = AfterQuote;
                    } else if ((c == '\r' || c == '\n') && bytes.size() + (i - S->bufPos) > kMaxQuotedSpan) {
                        if (RefuseUnclosedQuotes)
                            throw ECSVUnclosedQuote(first);
                        break;
                    } else if (c == '\r' || c == '\n') {
                        // A break inside quotes stays in the record but still advances the line
                        // count.
                        CountBreak(c);
                    } else if (c == '\0') {
                        // The NUL is named: read as a break it would leave the quote open.
                        if (RefuseUnclosedQuotes)
                            throw ECSVNulInQuotedValue(S->nextLineNumber);
                        break;
                    } else {
                        S->afterCR = false;
                    }
                    continue;
                }
                if (c == '\0' && refuseNul)
                    throw ECSVNulOutsideQuotes(S->nextLineNumber);
                if (isBreak(c))
                    break;
                if (state == AfterQuote) {
                    // After a closing quote comes the delimiter or the end of the record. Anything else
                    // is the sign of a quote left open earlier that this quote only seems to close: the
                    // values after it would be misread, and rows taken into one value. On the line the
                    // value opened on, it is a quote of the value that was not doubled ("ab"cd).
                    if (RefuseUnclosedQuotes && c != quote && c != delimiter) {
                        if (quoteLine == S->nextLineNumber)
                            throw ECSVTextAfterQuote(quoteLine);
                        throw ECSVUnclosedQuote(first);
                    }
                    // A doubled quote goes back into the value and a delimiter starts the next
                    // field; without refusal any other byte is passed over as if it were the
                    // delimiter.
                    state = c == quote ? Quoted : FieldStart; // a doubled quote, or the skipped delimiter
                } else if (state == FieldStart) {
                    // At a field's start a quote opens a quoted value, a delimiter means an empty
                    // field and anything else a bare value; in a bare value a quote means nothing.
                    state = c == quote ? Quoted : c == delimiter ? FieldStart : Bare;
                    if (state == Quoted)
                        quoteLine = S->nextLineNumber;
                } else if (c == delimiter)
                    state = FieldStart;
            }
        }
        // Stopping before the block's end means a break (or a cut) ended the record; reaching it
        // means the record goes on into the next block.
        bytes.append(data + S->bufPos, i - S->bufPos);
        S->bufPos = i;
        if (i < S->bufLen)
            ended = true;
    }
    // The file ended inside a quoted value: its quote was never closed. Whatever quotes follow it pair
    // up wrongly, so the record would take the rest of the file as its values.
    if (multiLine && !ended && state == Quoted && RefuseUnclosedQuotes)
        throw ECSVUnclosedQuote(first);
    // A run of break characters is one break; the lines it ends are counted all the same.
    S->lineNumber = first;
    S->afterCR = false;
    // Swallowing the breaks here skips blank lines between records and leaves the position at the
    // next record's first byte.
    while (ended) {
        if (S->bufPos >= S->bufLen && !FillBuffer())
            break;
        if (!isBreak(S->buffer[S->bufPos]))
            break;
        if (S->buffer[S->bufPos] == '\0' && refuseNul)
            throw ECSVNulOutsideQuotes(S->nextLineNumber);
        CountBreak(S->buffer[S->bufPos]);
        ++S->bufPos;
    }
    // Bytes are decoded only now, for the whole record, so a multibyte character split between
    // blocks is decoded whole.
    S->line = S->utf8 ? QString::fromUtf8(bytes) : qzl::CodePageToWide(bytes, S->codePage);
    S->linePos = 0;
    S->haveLine = !S->line.isEmpty();
    return S->haveLine;
}

bool TnbmtMemTableCSVStreamFormat::ReadField(QString &text, bool &isNull)
{
    // Reads one value of the current line from linePos and leaves linePos at the next; false once
    // the line is used up. Example: "x",,5 gives x, then null, then 5.
    const QString &l = S->line;
    qsizetype &p = S->linePos;
    const qsizetype n = l.size();
    if (p >= n)
        return false;
    text.clear();
    if (!CSVQuote.isNull()) {
        const QChar c = l[p];
        if (c == CSVQuote) {
            ++p;
            QString kept;  // the text up to the last doubled quote, for an unclosed field
            bool closed = false;
            while (p < n) {
                const QChar ch = l[p];
                if (ch == CSVQuote) {
                    // A doubled quote adds one quote; kept remembers the text so far in case the
                    // value never closes.
                    if (p + 1 < n && l[p + 1] == CSVQuote) {
                        text += CSVQuote;
                        kept = text;
                        p += 2;
                        continue;
                    }
                    p += 2;  // the closing quote and the character after it
                    closed = true;
                    break;
                }
                text += ch;
                ++p;
            }
            // Example: "ab""cd with no closing quote is refused, or else gives ab" (the text up to
            // the last doubled quote).
            if (!closed) {
                if (RefuseUnclosedQuotes)
                    throw ECSVUnclosedQuote(S->lineNumber);
                text = kept;
            }
            isNull = false;
        } else if (c == FFieldDelimiter) {
            ++p;
            isNull = true;
        } else {
            // A bare value runs to the next delimiter, any quotes inside it kept as text.
            const qsizetype end = l.indexOf(FFieldDelimiter, p);
            if (end < 0) {
                text = l.mid(p);
                p = n;
            } else {
                text = l.mid(p, end - p);
                p = end + 1;
            }
            isNull = false;
        }
        return true;
    }
    // Without a quote character a value ends at the delimiter or the record delimiter, and an
    // empty one is null.
    qsizetype end = p;
    while (end < n && l[end] != FFieldDelimiter
           && (CSVRecordDelimiter.isNull() || l[end] != CSVRecordDelimiter))
        ++end;
    text = l.mid(p, end - p);
    p = end < n ? end + 1 : n;
    isNull = text.isEmpty();
    return true;
}

void TnbmtMemTableCSVStreamFormat::ApplyFieldLine(const QString &first)
{
    TnbmtMemTable *t = S->table;
    // The line is one quoted value as WriteDefinitions wrote it: its quote is removed first, then
    // the text after the = is split into items.
    const QString text = extractQuoted(S->line, CSVQuote);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? QString() : text.left(eq);
    QStringList items = commaList(text.mid(eq + 1));
    QString defaultExpression;
    // Example: <type>,20,"N","",10,REQ,Data,"" has eight items; the last is taken as the default
    // and Data, now last, is the kind. With five or fewer items left the kind is Data.
    if (items.size() > 6)
        defaultExpression = items.takeLast();
    const QString kindName = items.size() >= 6 ? items.last() : QStringLiteral("Data");
    const QString &typeName = item(items, 0);
    // Types that a plain field cannot hold are refused by name, like names missing from the type
    // list.
    static const QStringList refused = {"Unknown", "Cursor",    "Reference", "DataSet",
                                        "Variant", "Interface", "Dispatch"};
    const int type = int(FieldTypeNames().indexOf(typeName));
    if (type < 0 || refused.contains(typeName))
        throw EMemTableError(
            QStringLiteral("Unknown field type (%1) in CSV file. (%2)").arg(typeName, first));
    const int size = strToInt(item(items, 1));
    const QString label = item(items, 2);
    const QString mask = item(items, 3);
    const int width = strToInt(item(items, 4));
    // An unknown kind name makes a data field.
    const int kind = int(FieldKindNames().indexOf(kindName));
    // The required flag goes into the definition; RO and INV are set on the created field. All
    // three are found by searching the whole line.
    TFieldDef def{name, TFieldType(type), size, text.contains(QStringLiteral(",REQ"))};
    t->FieldDefs().push_back(def);
    TField *f = t->CreateField(def);
    f->FieldKind = kind < 0 ? fkData : TFieldKind(kind);
    f->DisplayLabel = label;
    f->EditMask = mask;
    f->ReadOnly = text.contains(QStringLiteral(",RO"));
    f->DisplayWidth = width;
    f->DefaultExpression = defaultExpression;
    f->Visible = !text.contains(QStringLiteral(",INV"));
}

void TnbmtMemTableCSVStreamFormat::ApplyIndexLine(const QString &)
{
    // Same layout as a field line: the quote is removed, Fields and Display are the first two
    // items, and option words are found anywhere in the line.
    const QString text = extractQuoted(S->line, CSVQuote);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QStringList items = commaList(text.mid(eq + 1));
    TIndexOptions options = 0;
    if (text.contains(QStringLiteral(",CASE")))
        options |= ixCaseInsensitive;
    if (text.contains(QStringLiteral(",DESC")))
        options |= ixDescending;
    if (text.contains(QStringLiteral(",UNIQ")))
        options |= ixUnique;
    if (text.contains(QStringLiteral(",NONMT")))
        options |= ixNonMaintained;
    const QString fields = item(items, 0);
    const QString display = item(items, 1);
    S->table->IndexDefs().push_back(TIndexDef{display, fields, options});
}

void TnbmtMemTableCSVStreamFormat::ReadDefinitions()
{
    // Reads lines until the first one outside a definitions block; that line, header or record, is
    // left current for SelectLoadFields or ReadRecords.
    if (S->streamEmpty)
        return;
    TnbmtMemTable *t = S->table;
    const bool loadDef = has(sfDef, sfLoadDef);
    const bool loadIndexes = loadDef && has(sfIndexDef, sfLoadIndexDef);
    bool inDefs = false, inIndexes = false, firstLine = true;
    for (;;) {
        if (!ReadLine())
            break;
        // Only the very first line may be a separator line; it is skipped and never taken as the
        // header.
        if (std::exchange(firstLine, false) && SkipSeparatorLine && IsSeparatorLine(S->line))
            continue;
        QString first;
        bool isNull = false;
        ReadField(first, isNull);
        if (first == QLatin1String("@@FILE VERSION@@")) {
            QString version;
            ReadField(version, isNull);
        } else if (first == QLatin1String("@@TABLEDEF START@@")) {
            inDefs = true;
            // Without the definitions flag the block is read and passed over and the table keeps
            // its fields.
            if (loadDef) {
                t->Close();
                t->FieldDefs().clear();
                t->DestroyFields();
            }
        } else if (first == QLatin1String("@@TABLEDEF END@@")) {
            inDefs = false;
            // The table is opened at the end of the block even when the definitions were not
            // loaded.
            t->Open();
        } else if (first == QLatin1String("@@INDEXDEF START@@")) {
            inIndexes = true;
            // Old index definitions are dropped at the start of the block and the indexes rebuilt
            // at its end.
            if (loadIndexes) {
                t->DestroyIndexes();
                t->IndexDefs().clear();
            }
        } else if (first == QLatin1String("@@INDEXDEF END@@")) {
            inIndexes = false;
            if (loadIndexes)
                t->UpdateIndexes();
        } else if (!inDefs) {
            S->linePos = 0;  // the header or the first record stays the current line
            break;
        } else if (inIndexes) {
            if (loadIndexes)
                ApplyIndexLine(first);
        } else if (loadDef) {
            ApplyFieldLine(first);
        }
    }
}

QStringList TnbmtMemTableCSVStreamFormat::ReadColumnNames()
{
    // The values of the current line from its start, in order, become the column names.
    QStringList names;
    S->linePos = 0;
    QString text;
    bool isNull = false;
    while (ReadField(text, isNull))
        names << text;
    return names;
}

bool TnbmtMemTableCSVStreamFormat::IsSeparatorLine(const QString &line, QChar *delimiter)
{
    // Matches a sep= line in any case, quoted or not and padded with trailing commas, semicolons
    // or tabs; the one character after = is returned as the delimiter. Example: sep=;,,, gives
    // ';'.
    static const QRegularExpression pattern(QStringLiteral("^\"?sep=([^\"\\r\\n])\"?[,;\\t]*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return false;
    if (delimiter)
        *delimiter = m.captured(1).at(0);
    return true;
}

int TnbmtMemTableCSVStreamFormat::MatchColumnToField(const QString &typed)
{
    // Blanks around a name (typed after each separator) are not part of it: no field name has any.
    const QString column = typed.trimmed();
    // Only ASCII letters are folded, so other letters must match in case; the first field whose
    // display name matches wins, -1 when none does.
    TnbmtMemTable *t = S->table;
    for (int i = 0; i < t->FieldCount(); ++i) {
        const QString name = t->Fields(i)->DisplayName();
        if (name.size() != column.size())
            continue;
        bool same = true;
        for (qsizetype k = 0; k < name.size() && same; ++k) {
            char16_t a = name[k].unicode(), b = column[k].unicode();
            if (a >= 'a' && a <= 'z')
                a -= 32;
            if (b >= 'a' && b <= 'z')
                b -= 32;
            same = a == b;
        }
        if (same)
            return i;
    }
    return -1;
}

void TnbmtMemTableCSVStreamFormat::SelectLoadFields(bool reading)
{
    // Builds columns: for each file column, the index of the field it loads into, or -1 when no
    // field matches or that field's kind, blob type or visibility is not loaded.
    S->columns.clear();
    FLoadedFieldNames.clear();
    FLoadedColumnNames.clear();
    FHeaderLine = 0;
    if (!reading)
        return;
    TnbmtMemTable *t = S->table;
    QStringList names;
    // With a header its names are used; without one the file is taken to hold every field in field
    // order. Example: header Name,Extra,Age for fields Age (0) and Name (1) gives columns 1, -1,
    // 0.
    if (S->haveLine && !has(sfNoHeader, sfLoadNoHeader)) {
        names = ReadColumnNames();
        FLoadedColumnNames = names;
        // FHeaderLine is the header's line in the file, 0 when there is none.
        FHeaderLine = S->lineNumber;
    } else {
        for (int i = 0; i < t->FieldCount(); ++i)
            names << t->Fields(i)->DisplayName();
    }
    for (const QString &name : names) {
        int idx = MatchColumnToField(name);
        if (idx >= 0) {
            const TField *f = t->Fields(idx);
            bool drop = false;
            switch (f->FieldKind) {
            case fkCalculated:
                drop = !has(sfCalculated, sfLoadCalculated);
                break;
            case fkLookup:
                drop = !has(sfLookup, sfLoadLookup);
                break;
            case fkData:
            case fkInternalCalc:
                drop = !has(sfData, sfLoadData);
                break;
            case fkAggregate:
                drop = true;
                break;
            }
            if (f->IsBlob() && !has(sfBlobs, sfLoadBlobs))
                drop = true;
            if (!f->Visible && !has(sfNonVisible, sfLoadNonVisible))
                drop = true;
            if (drop)
                idx = -1;
        }
        S->columns.push_back(idx);
        if (idx >= 0)
            FLoadedFieldNames << t->Fields(idx)->FieldName;
    }
}

void TnbmtMemTableCSVStreamFormat::ReadRecords()
{
    if (S->streamEmpty || !has(sfData, sfLoadData))
        return;
    TnbmtMemTable *t = S->table;
    // Each record is appended, its mapped fields set, then posted or cancelled as the load hook
    // decides.
    t->ResetAutoInc();
    t->LoadedCompletely = true;
    int loaded = 0;
    const bool fieldKind = has(sfFieldKind, sfLoadFieldKind);
    // Without a header the line ReadDefinitions stopped at is the first record and is read again
    // from its start; with one it was the header, so reading goes on to the next line.
    bool useCurrent = S->haveLine && has(sfNoHeader, sfLoadNoHeader);
    QString text;
    for (;;) {
        // LoadLimit counts posted records; reaching it leaves LoadedCompletely false.
        if (t->LoadLimit > 0 && loaded >= t->LoadLimit) {
            t->LoadedCompletely = false;
            break;
        }
        if (useCurrent) {
            useCurrent = false;
            S->linePos = 0;
        } else if (!ReadLine()) {
            break;
        }
        if (S->line.isEmpty())
            break;
        t->Append();
        // Values past the mapped columns are ignored; a short record leaves its remaining fields
        // as Append made them.
        for (size_t col = 0; col < S->columns.size(); ++col) {
            bool isNull = false;
            if (!ReadField(text, isNull))
                break;
            const int idx = S->columns[col];
            if (idx < 0)
                continue;
            TField *f = t->Fields(idx);
            // Non-data fields are set only when field kinds are loaded.
            if (f->FieldKind != fkData && !fieldKind)
                continue;
            if (OnFormatLoadField)
                OnFormatLoadField(this, f, isNull, text);
            // Conversion mirrors ValueText: text is unescaped, bytes six-bit decoded, booleans
            // true only on the exact true word, other types parsed from their string.
            if (isNull)
                f->Clear();
            else if (IsTextType(f->DataType))
                f->SetValue(Unescape(text));
            else if (IsByteDataType(f->DataType))
                f->SetAsBytes(SixBitDecode(text));
            else if (f->DataType == ftBoolean)
                f->SetAsBoolean(text == CSVTrueString);
            else
                f->SetAsString(text);
            if (t->OnLoadField)
                t->OnLoadField(t, idx, f);
        }
        bool accept = true;
        if (t->OnLoadRecord)
            t->OnLoadRecord(t, accept);
        if (accept) {
            t->Post();
            ++loaded;
        } else {
            t->Cancel();
        }
    }
}

void TnbmtMemTableCSVStreamFormat::LoadTable()
{
    // Needs PrepareLoad first, which detects the encoding and leaves the reader at the first line;
    // definitions come before the mapping since they may replace the fields the header is matched
    // against.
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    ReadDefinitions();
    SelectLoadFields(true);
    // Empty only when there were no names at all: no header values and no fields.
    if (S->columns.empty())
        throw EMemTableError(QStringLiteral("Couldnt determine field count for load."));
    ReadRecords();
    if (OnAfterLoad)
        OnAfterLoad(this);
}

void TnbmtMemTableCSVStreamFormat::FinishLoad()
{
    // Undoes PrepareLoad in order: settings, then persistence and indexes (rebuilt once for all
    // loaded records), unlocking, repositioning, controls, and finally the refresh after loading
    // is switched off.
    TnbmtMemTable *t = S->table;
    if (S->settingsSaved)
        t->FormatSettings = S->savedSettings;
    S->settingsSaved = false;
    S->buffer.clear();
    t->Persistent = S->savedPersistent;
    t->EnableIndexes = S->savedIndexes;
    t->IgnoreReadOnly = false;
    t->IgnoreAutoIncPopulation = false;
    t->MarkIndexesDirty();
    t->UpdateIndexes();
    if (S->locked)
        t->Unlock();
    S->locked = false;
    t->ClearBuffers();
    if (t->Active()) {
        // A kept bookmark is used only if it still names a record; otherwise the first record
        // becomes current.
        if (S->kept && t->BookmarkValid(S->kept))
            t->GotoBookmark(S->kept);
        else
            t->First();
    }
    S->kept = 0;
    if (S->controlsDisabled)
        t->EnableControls();
    S->controlsDisabled = false;
    t->Progress(100, mtpcLoad);
    t->SetLoading(false);
    if (t->Active())
        t->Refresh();
    S->temp.reset();
}
