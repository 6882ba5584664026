/*
 * Implements an in-memory dataset: fields with typed values (TField), text conversions driven by
 * TFormatSettings, and TnbmtMemTable, which keeps records in insertion order and shows them
 * through a view that is rebuilt lazily. The view is the store order or an index sort, narrowed by
 * range, master link and filter. The cursor is tracked by record id, so it survives rebuilds.
 * Field reads and writes are routed by the table's state to the cursor record, an edit buffer, a
 * record being calculated, or a record being filtered or saved. Records change through an edit
 * buffer that Edit or Append fills, Post validates and stores, and Cancel drops; a failed load
 * restores a snapshot.
 */
#include "foundation/nbMemTable.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------------------------
// Types and names

const QStringList &FieldTypeNames()
{
    static const QStringList names = {
        "Unknown",     "String",       "SmallInt",   "Integer",    "Word",     "Boolean",    "Float",
        "Currency",    "BCD",          "Date",       "Time",       "DateTime", "Bytes",      "VarBytes",
        "AutoInc",     "Blob",         "Memo",       "Graphic",    "FmtMemo",  "ParadoxOle", "dBaseOle",
        "TypedBinary", "Cursor",       "FixedChar",  "WideString", "LargeInt", "ADT",        "Array",
        "Reference",   "DataSet",      "HugeBlob",   "HugeClob",   "Variant",  "Interface",  "Dispatch",
        "Guid",        "SQLTimeStamp", "FMTBcdField"};
    return names;
}

const QStringList &FieldKindNames()
{
    static const QStringList names = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};
    return names;
}

// These types hold a QString in a field; ftGuid is handled as text too.
bool IsTextType(TFieldType t)
{
    switch (t) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftHugeClob:
    case ftGuid:
        return true;
    default:
        return false;
    }
}

// The memo kinds appear here and also in IsTextType. TextOf's byte branch excludes them, and
// ValueOf and SetValue check for text first, so they hold a QString.
bool IsByteDataType(TFieldType t)
{
    switch (t) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftHugeBlob:
    case ftMemo:
    case ftFmtMemo:
    case ftHugeClob:
        return true;
    default:
        return false;
    }
}

// The large-object kinds. ftBytes and ftVarBytes count as byte data but are not blobs.
bool IsBlobType(TFieldType t)
{
    switch (t) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftHugeBlob:
    case ftHugeClob:
        return true;
    default:
        return false;
    }
}

namespace {

// SetValue narrows ftSmallint, ftWord, ftInteger and ftAutoInc to their own ranges; ftLargeint
// takes the full qint64 range.
bool isIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

bool isFloatType(TFieldType t)
{
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}

// Only ASCII letters fold and every other character must match exactly, so 'Name' finds 'NAME'.
bool asciiEqualIgnoreCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

QString quotedArg(const QString &text)
{
    return QStringLiteral("'") + text + QStringLiteral("'");
}

// A leading '$' marks hexadecimal: '$1F' gives 31 and ' 42 ' gives 42. Any text that does not
// parse throws EConvertError.
qint64 strToInt(const QString &text)
{
    QString t = text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(quotedArg(text) + QStringLiteral(" is not a valid integer value"));
    return v;
}

// Splits a date text by the order of the day, month and year in the short date format.
QDate strToDate(const QString &text, const TFormatSettings &fs, bool *ok)
{
    *ok = false;
    const QStringList parts = text.trimmed().split(fs.DateSeparator);
    QString order;
    // The order of the d, m and y letters comes from the short format, so 'mm/dd/yyyy' gives
    // 'mdy'. A format missing one of them falls back to 'dmy'.
    for (QChar c : fs.ShortDateFormat.toLower())
        if ((c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y')) && !order.contains(c))
            order += c;
    if (order.size() != 3)
        order = QStringLiteral("dmy");
    // The year defaults to the current one for two-part input.
    int d = 0, m = 0, y = QDate::currentDate().year();
    if (parts.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            bool k = false;
            const int v = parts[i].trimmed().toInt(&k);
            if (!k)
                return {};
            if (order[i] == QLatin1Char('d'))
                d = v;
            else if (order[i] == QLatin1Char('m'))
                m = v;
            else {
                y = v;
                // Two-digit years are moved into a window around the current year: the current
                // century is added, then 100 is taken off when the result is more than 50 years
                // ahead, or added when it is 50 or more years back.
                if (parts[i].trimmed().size() <= 2) {
                    const int now = QDate::currentDate().year();
                    y += (now / 100) * 100;
                    if (y > now + 50)
                        y -= 100;
                    else if (y <= now - 50)
                        y += 100;
                }
            }
        }
    } else if (parts.size() == 2) {
        // Two parts are the day and month in the format's order with the year dropped. Under
        // 'mdy', '3/4' gives month 3, day 4.
        const QString o = QString(order).remove(QLatin1Char('y'));
        for (int i = 0; i < 2; ++i) {
            bool k = false;
            const int v = parts[i].trimmed().toInt(&k);
            if (!k)
                return {};
            (o[i] == QLatin1Char('d') ? d : m) = v;
        }
    } else {
        return {};
    }
    // QDate rejects impossible values such as month 13 or day 31 of a 30-day month, which leaves
    // ok false.
    QDate date(y, m, d);
    *ok = date.isValid();
    return date;
}

QTime strToTime(const QString &text, const TFormatSettings &fs, bool *ok)
{
    *ok = false;
    QString t = text.trimmed();
    int pm = -1;
    // A trailing AM or PM is stripped before splitting. '12 AM' becomes hour 0 and '1 PM' becomes
    // hour 13; under PM, hours of 12 or more stay as they are.
    if (t.endsWith(QStringLiteral("AM"), Qt::CaseInsensitive))
        pm = 0;
    else if (t.endsWith(QStringLiteral("PM"), Qt::CaseInsensitive))
        pm = 1;
    if (pm >= 0)
        t = t.left(t.size() - 2).trimmed();
    const QStringList parts = t.split(fs.TimeSeparator);
    if (parts.isEmpty() || parts.size() > 3)
        return {};
    int v[3] = {0, 0, 0};
    int ms = 0;
    for (int i = 0; i < parts.size(); ++i) {
        QString p = parts[i].trimmed();
        if (i == 2) {
            // Only the seconds part may carry a fraction, split at the decimal separator. The
            // digits after it are read as a whole number of milliseconds, so '5.250' gives 250.
            const qsizetype dot = p.indexOf(fs.DecimalSeparator);
            if (dot >= 0) {
                bool k = false;
                ms = p.mid(dot + 1).toInt(&k);
                if (!k)
                    return {};
                p = p.left(dot);
            }
        }
        bool k = false;
        v[i] = p.toInt(&k);
        if (!k)
            return {};
    }
    if (pm == 1 && v[0] < 12)
        v[0] += 12;
    else if (pm == 0 && v[0] == 12)
        v[0] = 0;
    // QTime checks the ranges, so 25:00 or a minute of 60 leaves ok false.
    QTime time(v[0], v[1], v[2], ms);
    *ok = time.isValid();
    return time;
}

}  // namespace

TFormatSettings TFormatSettings::Fixed()
{
    // The struct's own member defaults, not taken from the system locale.
    return TFormatSettings{};
}

TFormatSettings TFormatSettings::Local()
{
    TFormatSettings fs;
    const QLocale loc = QLocale::system();
    // The separators come from the system locale. '.' and ',' are used when the locale gives none.
    fs.DecimalSeparator = loc.decimalPoint().isEmpty() ? QLatin1Char('.') : loc.decimalPoint().at(0);
    fs.ThousandSeparator = loc.groupSeparator().isEmpty() ? QLatin1Char(',') : loc.groupSeparator().at(0);
    QString qtFormat = loc.dateFormat(QLocale::ShortFormat);
    QString fmt;
    // Qt's short date pattern is converted to this code's letters. 'M' becomes 'm', 'd' and 'y'
    // are kept, and other letters and spaces are dropped. Each punctuation character becomes '/'
    // and is stored as DateSeparator, so the last one wins: 'dd.MM.yyyy' gives 'dd/mm/yyyy' with
    // separator '.'.
    for (QChar c : qtFormat) {
        if (c == QLatin1Char('M'))
            fmt += QLatin1Char('m');
        else if (c == QLatin1Char('d') || c == QLatin1Char('y'))
            fmt += c;
        else if (!c.isLetter() && !c.isSpace()) {
            fs.DateSeparator = c;
            fmt += QLatin1Char('/');
        }
    }
    if (!fmt.isEmpty())
        fs.ShortDateFormat = fmt;
    return fs;
}

// The shortest text of up to 15 significant digits; scientific when the number has more than 15
// integer digits or starts more than 3 places after the decimal separator.
QString FloatToStr(double value, const TFormatSettings &fs)
{
    // NaN, infinities and zero are spelled out before the digit analysis, which needs a leading
    // non-zero digit.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    // Scientific form with 15 significant digits. 1234.5 gives '1.23450000000000e+03', so the
    // digits are '123450000000000' and the exponent is 3; chopping the trailing zeros leaves
    // '12345'.
    const QString e = QString::number(std::fabs(value), 'e', 14);
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(1) + e.mid(2, ePos - 2);
    const int exponent = e.mid(ePos + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    // x counts the digits before the decimal point. 1234.5 has x = 4 and gives '1234' + separator
    // + '5'. 0.00012 has x = -3 and gives '0.00012'. 1e20 has x = 21 and gives '1E20'.
    const int x = exponent + 1;
    QString out;
    if (x > 15 || x < -3) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += fs.DecimalSeparator + digits.mid(1);
        out += QStringLiteral("E") + QString::number(exponent);
    } else if (x <= 0) {
        out = QStringLiteral("0") + fs.DecimalSeparator + QString(-x, QLatin1Char('0')) + digits;
    } else if (digits.size() <= x) {
        // A whole number with fewer digits than x is padded with zeros: 1200 has digits '12' and x
        // = 4, which gives '1200'.
        out = digits + QString(x - digits.size(), QLatin1Char('0'));
    } else {
        out = digits.left(x) + fs.DecimalSeparator + digits.mid(x);
    }
    return value < 0 ? QStringLiteral("-") + out : out;
}

double StrToFloat(const QString &text, const TFormatSettings &fs)
{
    const QString t = text.trimmed();
    QString c;
    bool valid = !t.isEmpty();
    for (QChar ch : t) {
        if (ch == fs.DecimalSeparator)
            c += QLatin1Char('.');
        else if (ch.isDigit() || ch == QLatin1Char('+') || ch == QLatin1Char('-') || ch == QLatin1Char('e')
                 || ch == QLatin1Char('E'))
            c += ch;
        else
            valid = false;
    }
    bool ok = false;
    const double v = valid ? c.toDouble(&ok) : 0.0;
    // Empty or invalid text raises EConvertError.
    if (!ok)
        throw EConvertError(quotedArg(text) + QStringLiteral(" is not a valid floating point value"));
    return v;
}

QString FormatDateTime(const QString &format, const QDateTime &value, const TFormatSettings &fs)
{
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    qsizetype i = 0;
    // run counts how often the current letter repeats, ignoring case, so 'dd' gives 2.
    auto run = [&](QChar c) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toLower() == c)
            ++n;
        return n;
    };
    while (i < format.size()) {
        const QChar c = format[i].toLower();
        // Text in single or double quotes is copied literally. An unclosed quote copies the rest
        // of the format.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(format[i], i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        qsizetype n = run(c);
        auto num = [&](int v, int width) {
            out += QString::number(v).rightJustified(width, QLatin1Char('0'));
        };
        if (c == QLatin1Char('y')) {
            // 'y' or 'yy' writes the year modulo 100 padded to 2 digits. Three or more y letters
            // write the full year padded to 4 digits.
            if (n <= 2)
                num(d.year() % 100, 2);
            else
                num(d.year(), 4);
        } else if (c == QLatin1Char('m')) {
            // At most two m or d letters are consumed per step, so a third letter starts a new
            // one-digit field.
            num(d.month(), n >= 2 ? 2 : 1);
            n = std::min<qsizetype>(n, 2);
        } else if (c == QLatin1Char('d')) {
            num(d.day(), n >= 2 ? 2 : 1);
            n = std::min<qsizetype>(n, 2);
        } else if (c == QLatin1Char('h')) {
            // h, n and s consume their whole run. One letter gives no padding and two or more pad
            // to 2 digits; 'n' means minutes because 'm' means months.
            num(t.hour(), n >= 2 ? 2 : 1);
        } else if (c == QLatin1Char('n')) {
            num(t.minute(), n >= 2 ? 2 : 1);
        } else if (c == QLatin1Char('s')) {
            num(t.second(), n >= 2 ? 2 : 1);
        } else if (c == QLatin1Char('z')) {
            // Milliseconds are padded to 3 digits only for 'zzz' or longer.
            num(t.msec(), n >= 3 ? 3 : 1);
        } else if (c == QLatin1Char('/')) {
            out += fs.DateSeparator;
            n = 1;
        } else if (c == QLatin1Char(':')) {
            out += fs.TimeSeparator;
            n = 1;
        } else {
            // Any other character, including letters with no meaning here, is copied as it is.
            out += format[i];
            n = 1;
        }
        i += n;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TField

bool TField::IsNull() const
{
    // Where the value lives depends on the table's state (see ReadSlot). A field with no table
    // reads as null.
    const QVariant *v = FTable ? FTable->ReadSlot(FIndex) : nullptr;
    return !v || !v->isValid();
}

QVariant TField::Value() const
{
    const QVariant *v = FTable ? FTable->ReadSlot(FIndex) : nullptr;
    return v ? *v : QVariant();
}

void TField::SetValue(const QVariant &value)
{
    // WriteSlot throws unless the table is editing, inserting or calculating, so nothing is
    // converted for a table that cannot take the value.
    QVariant *slot = FTable->WriteSlot(*this);
    // An invalid or null variant clears the field instead of storing a typed null.
    if (!value.isValid() || value.isNull()) {
        *slot = QVariant();
        return;
    }
    QVariant v;
    if (IsTextType(DataType) || DataType == ftADT || DataType == ftArray) {
        QString s = value.toString();
        // Size applies only to the three string kinds: with Size 5, 'abcdefg' is stored as
        // 'abcde'. Size 0 means no limit.
        if ((DataType == ftString || DataType == ftFixedChar || DataType == ftWideString) && Size > 0
            && s.size() > Size)
            s.truncate(Size);
        v = s;
    } else if (isIntegerType(DataType)) {
        // Strings go through strToInt, so '$FF' gives 255. Other variants are converted with
        // toLongLong.
        const qint64 n =
            value.typeId() == QMetaType::QString ? strToInt(value.toString()) : value.toLongLong();
        qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
        if (DataType == ftSmallint)
            lo = -32768, hi = 32767;
        else if (DataType == ftWord)
            lo = 0, hi = 65535;
        else if (DataType == ftInteger || DataType == ftAutoInc)
            lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
        // Example: ftSmallint rejects 40000 with the range -32768 to 32767. ftLargeint never fails
        // this check.
        if (n < lo || n > hi)
            throw EDatabaseError(
                QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                    .arg(n)
                    .arg(DisplayName())
                    .arg(lo)
                    .arg(hi));
        v = n;
    } else if (DataType == ftBoolean) {
        v = value.toBool();
    } else if (isFloatType(DataType)) {
        v = value.toDouble();
    } else if (DataType == ftDate) {
        v = value.toDate();
    } else if (DataType == ftTime) {
        v = value.toTime();
    } else if (DataType == ftDateTime || DataType == ftSQLTimeStamp) {
        v = value.toDateTime();
    } else if (IsByteDataType(DataType)) {
        // Values that are not byte arrays are stored as their Latin-1 text.
        v = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toLatin1();
    } else {
        // The remaining types keep the variant unchanged.
        v = value;
    }
    *slot = v;
}

void TField::Clear()
{
    *FTable->WriteSlot(*this) = QVariant();
}

QString TField::TextOf(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    // With no table, the default settings apply.
    const TFormatSettings &fs = FTable ? FTable->FormatSettings : TFormatSettings{};
    if (isIntegerType(DataType))
        return QString::number(value.toLongLong());
    if (DataType == ftBoolean)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (isFloatType(DataType))
        return FloatToStr(value.toDouble(), fs);
    if (DataType == ftDate)
        return FormatDateTime(fs.ShortDateFormat, QDateTime(value.toDate(), QTime(0, 0)), fs);
    if (DataType == ftTime)
        return FormatDateTime(fs.LongTimeFormat, QDateTime(QDate(1899, 12, 30), value.toTime()), fs);
    if (DataType == ftDateTime || DataType == ftSQLTimeStamp) {
        const QDateTime dt = value.toDateTime();
        // A date-time at exactly midnight shows the date alone.
        if (dt.time() == QTime(0, 0))
            return FormatDateTime(fs.ShortDateFormat, dt, fs);
        return FormatDateTime(fs.ShortDateFormat + QStringLiteral(" ") + fs.LongTimeFormat, dt, fs);
    }
    // The memo kinds are excluded here and fall through to toString.
    if (IsByteDataType(DataType) && !IsTextType(DataType))
        return QString::fromLatin1(value.toByteArray());
    return value.toString();
}

QVariant TField::ValueOf(const QString &text) const
{
    // Text, ADT and array types keep the text as it is and byte types get its Latin-1 bytes. For
    // every type after these, empty text means null.
    if (IsTextType(DataType) || DataType == ftADT || DataType == ftArray)
        return text;
    if (IsByteDataType(DataType))
        return text.toLatin1();
    if (text.isEmpty())
        return {};
    const TFormatSettings &fs = FTable ? FTable->FormatSettings : TFormatSettings{};
    if (isIntegerType(DataType))
        return strToInt(text);
    if (DataType == ftBoolean) {
        // A leading part of "True" or "False", in any case.
        if (QStringLiteral("False").startsWith(text, Qt::CaseInsensitive))
            return false;
        // Example: 't' and 'tRu' give true, 'F' gives false, and 'yes' throws.
        if (QStringLiteral("True").startsWith(text, Qt::CaseInsensitive))
            return true;
        throw EConvertError(quotedArg(text) + QStringLiteral(" is not a valid boolean value for field '")
                            + DisplayName() + QStringLiteral("'"));
    }
    if (isFloatType(DataType))
        return StrToFloat(text, fs);
    bool ok = false;
    if (DataType == ftDate) {
        const QDate d = strToDate(text, fs, &ok);
        if (!ok)
            throw EConvertError(quotedArg(text) + QStringLiteral(" is not a valid date"));
        return d;
    }
    if (DataType == ftTime) {
        const QTime t = strToTime(text, fs, &ok);
        if (!ok)
            throw EConvertError(quotedArg(text) + QStringLiteral(" is not a valid time"));
        return t;
    }
    if (DataType == ftDateTime || DataType == ftSQLTimeStamp) {
        // The date and time are split at the first space. Text with no space is a date at
        // midnight, and the text after the space is parsed as a time.
        const QString t = text.trimmed();
        const qsizetype space = t.indexOf(QLatin1Char(' '));
        const QDate d = strToDate(space < 0 ? t : t.left(space), fs, &ok);
        QTime time(0, 0);
        if (ok && space >= 0)
            time = strToTime(t.mid(space + 1), fs, &ok);
        if (!ok)
            throw EConvertError(quotedArg(text) + QStringLiteral(" is not a valid date and time"));
        return QDateTime(d, time);
    }
    return text;
}

QString TField::AsString() const
{
    return TextOf(Value());
}

void TField::SetAsString(const QString &text)
{
    SetValue(ValueOf(text));
}

qint64 TField::AsInteger() const
{
    // Null reads as 0. Stored text is parsed like input, so a text field holding '$10' gives 16,
    // and text that is not a number throws EConvertError.
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return strToInt(v.toString());
    return v.toLongLong();
}

void TField::SetAsInteger(qint64 value)
{
    // Text fields get the decimal text. Other fields get the number, which SetValue then
    // range-checks.
    SetValue(IsTextType(DataType) ? QVariant(QString::number(value)) : QVariant(value));
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    // Stored text is parsed with the table's settings, so the field must belong to a table.
    if (v.typeId() == QMetaType::QString)
        return StrToFloat(v.toString(), FTable->FormatSettings);
    return v.toDouble();
}

void TField::SetAsFloat(double value)
{
    SetValue(IsTextType(DataType) ? QVariant(FloatToStr(value, FTable->FormatSettings)) : QVariant(value));
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    return v.isValid() && v.toBool();
}

void TField::SetAsBoolean(bool value)
{
    SetValue(IsTextType(DataType) ? QVariant(value ? QStringLiteral("True") : QStringLiteral("False"))
                                  : QVariant(value));
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Other values go through their display text, so integer 42 gives '42' in Latin-1.
    return AsString().toLatin1();
}

void TField::SetAsBytes(const QByteArray &value)
{
    if (IsTextType(DataType))
        SetValue(QString::fromLatin1(value));
    else
        SetValue(value);
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return {};
    if (DataType == ftDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    // A time is paired with the same base day that TextOf uses.
    if (DataType == ftTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return v.toDateTime();
}

void TField::SetAsDateTime(const QDateTime &value)
{
    if (DataType == ftDate)
        SetValue(value.date());
    else if (DataType == ftTime)
        SetValue(value.time());
    else
        SetValue(value);
}

// ---------------------------------------------------------------------------------------------
// TnbmtMemTable

TnbmtBaseMemTable::TnbmtBaseMemTable(TnbmtMemTable *owner) : TnabsBase(owner) {}

// Holds everything a load can change, so a failed load can be undone. Fields are shared pointers,
// so the restored TField objects are the ones callers already hold.
struct TnbmtMemTable::Snapshot
{
    std::vector<TFieldDef> fieldDefs;
    std::vector<std::shared_ptr<TField>> fields;
    std::vector<TIndexDef> indexDefs;
    std::vector<Record> records;
    qint64 nextId, autoInc, cursorId;
    TDataSetState state;
    QString indexName, indexFieldNames;
    TIndexOptions adHocOptions;
    bool loadedCompletely;
};

TnbmtMemTable::TnbmtMemTable(QObject *owner)
    : QObject(owner), FaBase(std::make_unique<TnbmtBaseMemTable>(this))
{}

TnbmtMemTable::~TnbmtMemTable()
{
    // Drops the master's currentChanged connection, so the master no longer calls MasterScrolled
    // on this table.
    if (FMaster)
        QObject::disconnect(FMasterConnection);
    FaBase->ReleaseComponent();
}

void TnbmtMemTable::CheckActive() const
{
    if (FState == dsInactive)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TnbmtMemTable::CheckBrowse()
{
    // Browsing operations post any pending edit first, so moving the cursor commits changes and
    // can throw from Post.
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        Post();
}

TField *TnbmtMemTable::CreateField(const TFieldDef &def)
{
    auto f = std::make_shared<TField>();
    f->FieldName = def.Name;
    f->DataType = def.DataType;
    f->Size = def.Size;
    f->Required = def.Required;
    // DisplayWidth is the size when it is 1..255, otherwise 10.
    f->DisplayWidth = def.Size > 0 && def.Size < 256 ? def.Size : 10;
    f->FTable = this;
    // A new field goes at the end. Its index is the field count before it, and every stored record
    // and the edit buffer gain a null slot for it.
    f->FIndex = int(FFields.size());
    FFields.push_back(f);
    for (Record &r : FRecords)
        r.values.append(QVariant());
    FEditBuffer.values.resize(FFields.size());
    NotifyReset();
    return f.get();
}

TField *TnbmtMemTable::AddField(const QString &name, TFieldType type, int size, bool required,
                                TFieldKind kind)
{
    TFieldDef def{name, type, size, required};
    // Only data fields become definitions, which Open uses to rebuild fields. The other kinds
    // exist only as TField objects.
    if (kind == fkData)
        FFieldDefs.push_back(def);
    TField *f = CreateField(def);
    f->FieldKind = kind;
    return f;
}

TField *TnbmtMemTable::FindField(const QString &name) const
{
    // The first match wins, and names are compared with ASCII case folding.
    for (const auto &f : FFields)
        if (asciiEqualIgnoreCase(f->FieldName, name))
            return f.get();
    return nullptr;
}

TField *TnbmtMemTable::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

void TnbmtMemTable::DestroyFields()
{
    // Fields still shared elsewhere, for example by a snapshot, are detached from the table, so
    // they read as null.
    for (auto &f : FFields)
        f->FTable = nullptr;
    FFields.clear();
    FRecords.clear();
    FEditBuffer.values.clear();
    FViewDirty = true;
    FCursorId = 0;
    NotifyReset();
}

void TnbmtMemTable::AddIndex(const QString &name, const QString &fields, TIndexOptions options)
{
    // Adds a definition only. The order changes only once the index is selected by name.
    FIndexDefs.push_back(TIndexDef{name, fields, options});
    FViewDirty = true;
}

void TnbmtMemTable::DestroyIndexes()
{
    FViewDirty = true;
}

void TnbmtMemTable::CreateTableAs(const TnbmtMemTable &source)
{
    // Copies structure only: field definitions, field properties and index definitions. Close
    // leaves no records, any index selection is cleared, and the table reopens if it was open.
    const bool wasActive = Active();
    Close();
    DestroyFields();
    FFieldDefs = source.FFieldDefs;
    for (const auto &sf : source.FFields) {
        TField *f = CreateField(TFieldDef{sf->FieldName, sf->DataType, sf->Size, sf->Required});
        f->DisplayLabel = sf->DisplayLabel;
        f->EditMask = sf->EditMask;
        f->DisplayWidth = sf->DisplayWidth;
        f->ReadOnly = sf->ReadOnly;
        f->Visible = sf->Visible;
        f->DefaultExpression = sf->DefaultExpression;
        f->FieldKind = sf->FieldKind;
    }
    FIndexDefs = source.FIndexDefs;
    FIndexName.clear();
    FIndexFieldNames.clear();
    if (wasActive)
        Open();
}

int TnbmtMemTable::AppendFrom(TnbmtMemTable &source)
{
    CheckBrowse();
    source.CheckBrowse();
    std::vector<std::pair<TField *, TField *>> pairs;
    // Fields are matched by name among this table's data fields, so a field without a partner on
    // either side is skipped.
    for (const auto &f : FFields) {
        if (f->FieldKind != fkData)
            continue;
        if (TField *s = source.FindField(f->FieldName))
            pairs.emplace_back(f.get(), s);
    }
    // Controls stay disabled, so views get one reset at the end. The method returns the number of
    // records appended.
    DisableControls();
    int count = 0;
    try {
        source.EnsureView();
        // Source rows are copied in the source's current view order, so the loop does not rely on
        // the source's view staying unchanged.
        const std::vector<int> rows = source.FView;
        for (int storeIndex : rows) {
            Append();
            // Points the source's field reads at each stored record without moving its cursor.
            // Clearing it before Post and in the catch below makes the source read its cursor
            // record again.
            source.SetCurrentRecordForSave(storeIndex);
            for (auto &[mine, theirs] : pairs)
                mine->SetValue(theirs->Value());
            source.SetCurrentRecordForSave(-1);
            Post();
            ++count;
        }
    } catch (...) {
        source.SetCurrentRecordForSave(-1);
        // A failed row leaves no half-inserted record, but rows appended before it stay.
        if (FState == dsInsert)
            Cancel();
        EnableControls();
        throw;
    }
    EnableControls();
    return count;
}

void TnbmtMemTable::Open()
{
    if (Active())
        return;
    // Fields are built from the definitions only when none exist; fields that already exist are
    // kept.
    if (FFields.empty())
        for (const TFieldDef &d : FFieldDefs)
            CreateField(d);
    FState = dsBrowse;
    FViewDirty = true;
    emit stateChanged();
    // First runs with the state already dsBrowse. It builds the view and positions the cursor
    // before the views reset and AfterOpen runs.
    First();
    NotifyReset();
    if (AfterOpen)
        AfterOpen(this);
}

void TnbmtMemTable::Close()
{
    if (!Active())
        return;
    FState = dsInactive;
    // Closing discards every record, so the table holds no data while inactive.
    FRecords.clear();
    FView.clear();
    FViewDirty = true;
    FCursor = -1;
    FCursorId = 0;
    FEof = FBof = true;
    emit stateChanged();
    NotifyReset();
}

void TnbmtMemTable::EmptyTable()
{
    CheckActive();
    // A pending edit is dropped, not posted.
    if (FState == dsEdit || FState == dsInsert)
        Cancel();
    FRecords.clear();
    // The auto-increment counter restarts, so the next insert with an empty auto-increment field
    // gets 1.
    FAutoIncValue = 0;
    FViewDirty = true;
    FCursorId = 0;
    First();
    NotifyReset();
}

// ---- the view

std::vector<int> TnbmtMemTable::SortedOrder(const QString &fields, TIndexOptions options) const
{
    std::vector<int> cols;
    // Sort keys are the ';'-separated field names, and an unknown name throws from FieldByName.
    // stable_sort keeps insertion order among equal keys.
    for (const QString &name : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        cols.push_back(FieldByName(name.trimmed())->Index());
    std::vector<int> order(FRecords.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareRecords(FRecords[size_t(a)], FRecords[size_t(b)], cols, options) < 0;
    });
    return order;
}

namespace {

int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool na = !a.isValid(), nb = !b.isValid();
    // Nulls sort before any value and are equal to each other.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    // The first value's type picks the comparison, and the second value is converted to that type;
    // for example, a string is compared with LongLong 5 through toLongLong.
    switch (a.typeId()) {
    case QMetaType::QString:
        return QString::compare(a.toString(), b.toString(),
                                caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    case QMetaType::LongLong: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::Bool:
        return int(a.toBool()) - int(b.toBool());
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Other types use QVariant::compare, and an unordered result counts as equal.
    default: {
        const QPartialOrdering o = QVariant::compare(a, b);
        if (o == QPartialOrdering::Less)
            return -1;
        if (o == QPartialOrdering::Greater)
            return 1;
        return 0;
    }
    }
}

}  // namespace

int TnbmtMemTable::CompareRecords(const Record &a, const Record &b, const std::vector<int> &fields,
                                  TIndexOptions options) const
{
    for (int c : fields) {
        // Fields are compared in order until one differs. ixDescending flips the sign, which
        // reverses the whole order.
        int r = compareValues(a.values[c], b.values[c], options & ixCaseInsensitive);
        if (r != 0)
            return (options & ixDescending) ? -r : r;
    }
    return 0;
}

std::vector<int> TnbmtMemTable::IndexOrder() const
{
    // Ad-hoc field names take precedence over a named index. An index name that matches no
    // definition gives store order.
    if (!FIndexFieldNames.isEmpty())
        return SortedOrder(FIndexFieldNames, FAdHocOptions);
    if (!FIndexName.isEmpty())
        for (const TIndexDef &d : FIndexDefs)
            if (d.Name.compare(FIndexName, Qt::CaseInsensitive) == 0)
                return SortedOrder(d.Fields, d.Options);
    std::vector<int> order(FRecords.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    return order;
}

bool TnbmtMemTable::PassesFilter(int recordIndex) const
{
    if (!FFiltered || !OnFilterRecord)
        return true;
    // The filter callback reads the candidate record's fields through FReadRecord. The previous
    // value comes back even if the callback throws.
    auto *self = const_cast<TnbmtMemTable *>(this);
    const int saved = self->FReadRecord;
    self->FReadRecord = recordIndex;
    bool accept = true;
    try {
        self->OnFilterRecord(self, accept);
    } catch (...) {
        self->FReadRecord = saved;
        throw;
    }
    self->FReadRecord = saved;
    return accept;
}

bool TnbmtMemTable::PassesRange(const Record &r) const
{
    if (!FRangeActive)
        return true;
    // The range applies to the current order's fields: the ad-hoc names if set, otherwise the
    // selected index definition.
    QString fields = FIndexFieldNames;
    TIndexOptions options = FAdHocOptions;
    if (fields.isEmpty())
        for (const TIndexDef &d : FIndexDefs)
            if (d.Name.compare(FIndexName, Qt::CaseInsensitive) == 0)
                fields = d.Fields, options = d.Options;
    const QStringList names = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Bounds are compared key by key and the first unequal key decides; string bounds are
    // converted with the field's ValueOf. Example on 'A;B' with start {1, 5}: a record with A=2
    // passes on A alone, and A=1, B=3 fails on B. A shorter bound constrains only its leading
    // fields.
    auto check = [&](const QVariantList &bound, int sign) {
        for (int i = 0; i < bound.size() && i < names.size(); ++i) {
            const TField *f = FieldByName(names[i].trimmed());
            const QVariant want =
                bound[i].typeId() == QMetaType::QString ? f->ValueOf(bound[i].toString()) : bound[i];
            const int c = compareValues(r.values[f->Index()], want, options & ixCaseInsensitive);
            if (c * sign < 0)
                return false;
            if (c != 0)
                return true;
        }
        return true;
    };
    return check(FRangeStart, 1) && check(FRangeEnd, -1);
}

bool TnbmtMemTable::PassesMaster(const Record &r) const
{
    // With no active link every record passes. An active link to a closed or empty master shows
    // nothing.
    if (!MasterLinkActive())
        return true;
    if (!FMaster->Active() || FMaster->IsEmpty())
        return false;
    for (int i = 0; i < FMasterFields.size() && i < FDetailFields.size(); ++i) {
        const TField *m = FMaster->FieldByName(FMasterFields[i]);
        const TField *d = FieldByName(FDetailFields[i]);
        QVariant mv = m->Value();
        // When the master's value has a different type from a non-null detail value, it is
        // converted through its text with the detail field's ValueOf, so an integer key can match
        // a string detail field.
        if (mv.isValid() && mv.typeId() != r.values[d->Index()].typeId() && r.values[d->Index()].isValid())
            mv = d->ValueOf(m->AsString());
        if (compareValues(r.values[d->Index()], mv, false) != 0)
            return false;
    }
    return true;
}

bool TnbmtMemTable::RecordVisible(int recordIndex) const
{
    const Record &r = FRecords.at(size_t(recordIndex));
    // The filter runs last, so OnFilterRecord sees only records already inside the range and
    // matching the master.
    return PassesRange(r) && PassesMaster(r) && PassesFilter(recordIndex);
}

void TnbmtMemTable::RebuildView()
{
    FViewDirty = false;
    FView.clear();
    // A closed table ends with a clean, empty view.
    if (FState == dsInactive)
        return;
    for (int i : IndexOrder())
        if (RecordVisible(i))
            FView.push_back(i);
    // The cursor follows its record by id. If that record has left the view, the old row number is
    // clamped. Example: the cursor is on row 7 and the new view has 4 rows without that record, so
    // the cursor lands on row 3 and its id is updated.
    const int oldCursor = FCursor;
    FCursor = -1;
    for (size_t row = 0; row < FView.size(); ++row)
        if (FRecords[size_t(FView[row])].id == FCursorId) {
            FCursor = int(row);
            break;
        }
    if (FCursor < 0 && !FView.empty()) {
        FCursor = std::clamp(oldCursor, 0, int(FView.size()) - 1);
        FCursorId = FRecords[size_t(FView[size_t(FCursor)])].id;
    }
    // An empty view has no cursor record and is at both ends.
    if (FView.empty()) {
        FCursorId = 0;
        FEof = FBof = true;
    }
}

int TnbmtMemTable::RecordCount() const
{
    if (!Active())
        return 0;
    // Counts visible records, not stored ones, building the view if needed.
    EnsureView();
    return int(FView.size());
}

int TnbmtMemTable::RecNo() const
{
    EnsureView();
    // 1-based, and 0 when the view is empty.
    return FCursor + 1;
}

int TnbmtMemTable::ViewRecordIndex(int row) const
{
    EnsureView();
    // Maps a view row to a store index, or to -1 outside the view.
    return row >= 0 && row < int(FView.size()) ? FView[size_t(row)] : -1;
}

QVariant TnbmtMemTable::RecordValue(int recordIndex, int fieldIndex) const
{
    if (recordIndex < 0 || recordIndex >= int(FRecords.size()))
        return {};
    // An out-of-range field index gives an invalid variant through QList::value.
    return FRecords[size_t(recordIndex)].values.value(fieldIndex);
}

void TnbmtMemTable::SetCursor(int row)
{
    // Every cursor move passes through here. The row is clamped into the view, the record's
    // calculated fields are refreshed, and AfterScroll runs. Callers set Bof and Eof afterwards.
    EnsureView();
    if (FView.empty()) {
        FCursor = -1;
        FCursorId = 0;
        FEof = FBof = true;
    } else {
        FCursor = std::clamp(row, 0, int(FView.size()) - 1);
        Record &r = FRecords[size_t(FView[size_t(FCursor)])];
        FCursorId = r.id;
        CalculateFields(r);
    }
    DoAfterScroll();
}

void TnbmtMemTable::DoAfterScroll()
{
    NotifyCurrent();
    if (AfterScroll)
        AfterScroll(this);
}

void TnbmtMemTable::First()
{
    CheckBrowse();
    SetCursor(0);
    FBof = true;
    // Eof is set here only when the view is empty.
    FEof = FView.empty();
}

void TnbmtMemTable::Last()
{
    CheckBrowse();
    EnsureView();
    SetCursor(int(FView.size()) - 1);
    // Last always sets Eof, even on a non-empty view. Bof is set only when the view is empty.
    FEof = true;
    FBof = FView.empty();
}

void TnbmtMemTable::Next()
{
    CheckBrowse();
    EnsureView();
    // At the last row Next does not move and only sets Eof, which is what ends a loop that runs
    // until Eof.
    if (FCursor + 1 < int(FView.size())) {
        SetCursor(FCursor + 1);
        FBof = FEof = false;
    } else {
        FEof = true;
    }
}

void TnbmtMemTable::Prior()
{
    CheckBrowse();
    EnsureView();
    if (FCursor > 0) {
        SetCursor(FCursor - 1);
        FBof = FEof = false;
    } else {
        FBof = true;
    }
}

int TnbmtMemTable::MoveBy(int distance)
{
    int moved = 0;
    // Counts only steps that really moved. MoveBy(5) from row index 8 of a 10-row view returns 1,
    // because the second Next only sets Eof and stops the loop.
    while (distance > 0 && !Eof()) {
        const int before = FCursor;
        Next();
        if (FCursor != before)
            ++moved;
        --distance;
    }
    while (distance < 0 && !Bof()) {
        const int before = FCursor;
        Prior();
        if (FCursor != before)
            --moved;
        ++distance;
    }
    return moved;
}

void TnbmtMemTable::SetRecNo(int recNo)
{
    CheckBrowse();
    SetCursor(recNo - 1);
    // SetRecNo(1) reports Bof. Eof is set only when the view is empty, even on the last row.
    FBof = FCursor <= 0;
    FEof = FView.empty();
}

bool TnbmtMemTable::Locate(const QString &fields, const QVariantList &values)
{
    CheckBrowse();
    EnsureView();
    std::vector<TField *> fs;
    for (const QString &n : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        fs.push_back(FieldByName(n.trimmed()));
    // Searches the view in view order, and the first record whose listed fields all match moves
    // the cursor there. Comparisons are case-sensitive.
    for (size_t row = 0; row < FView.size(); ++row) {
        const Record &r = FRecords[size_t(FView[row])];
        bool match = true;
        for (size_t i = 0; i < fs.size() && match; ++i) {
            // A missing value matches a null. A string aimed at a non-text field is converted with
            // ValueOf, so '42' finds integer 42.
            QVariant want = i < size_t(values.size()) ? values[int(i)] : QVariant();
            if (want.isValid() && want.typeId() == QMetaType::QString && !IsTextType(fs[i]->DataType))
                want = fs[i]->ValueOf(want.toString());
            match = compareValues(r.values[fs[i]->Index()], want, false) == 0;
        }
        if (match) {
            SetCursor(int(row));
            FBof = FEof = false;
            return true;
        }
    }
    // When nothing matches, the cursor stays where it was.
    return false;
}

// ---- editing

const QVariant *TnbmtMemTable::ReadSlot(int fieldIndex) const
{
    // Read targets in order: a record set for filtering or saving, then the record under
    // calculation, then the edit buffer, then the cursor record. The result is null when the table
    // is closed or the view is empty.
    if (FReadRecord >= 0)
        return &FRecords[size_t(FReadRecord)].values[fieldIndex];
    if (FState == dsCalcFields && FCalcRecord)
        return &FCalcRecord->values[fieldIndex];
    if (FState == dsEdit || FState == dsInsert)
        return &FEditBuffer.values[fieldIndex];
    if (FState == dsInactive)
        return nullptr;
    EnsureView();
    if (FCursor < 0)
        return nullptr;
    return &FRecords[size_t(FView[size_t(FCursor)])].values[fieldIndex];
}

QVariant *TnbmtMemTable::WriteSlot(const TField &field)
{
    // During calculation only non-data fields may be written, and they go to the record being
    // calculated.
    if (FState == dsCalcFields && FCalcRecord) {
        if (field.FieldKind == fkData)
            throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field.DisplayName()));
        return &FCalcRecord->values[field.Index()];
    }
    if (FState != dsEdit && FState != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // IgnoreReadOnly lets code write read-only fields.
    if (field.ReadOnly && !IgnoreReadOnly)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field.DisplayName()));
    return &FEditBuffer.values[field.Index()];
}

void TnbmtMemTable::Append()
{
    CheckBrowse();
    // The buffer starts with every field null and no store index, and nothing is stored until
    // Post. OnNewRecord can fill in defaults.
    FEditBuffer = Record{};
    FEditBuffer.values.resize(FFields.size());
    FEditIndex = -1;
    FState = dsInsert;
    emit stateChanged();
    if (OnNewRecord)
        OnNewRecord(this);
}

void TnbmtMemTable::Edit()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    EnsureView();
    // Edit on an empty view starts an insert instead.
    if (FCursor < 0) {
        Append();
        return;
    }
    FEditIndex = FView[size_t(FCursor)];
    // Edits a copy. The stored record stays unchanged until Post, and Cancel simply drops the
    // copy.
    FEditBuffer = FRecords[size_t(FEditIndex)];
    FState = dsEdit;
    emit stateChanged();
}

void TnbmtMemTable::Post()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    // The checks run in this order: BeforePost, required fields, auto-increment, unique keys. A
    // throw leaves the table in its edit state with the buffer intact.
    if (BeforePost)
        BeforePost(this);
    // Required checks are skipped while loading or when IgnoreRequired is set, and only data
    // fields count.
    if (!IgnoreRequired && !FLoading)
        for (const auto &f : FFields)
            if (f->Required && f->FieldKind == fkData && !FEditBuffer.values[f->Index()].isValid())
                throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
    for (const auto &f : FFields) {
        if (f->DataType != ftAutoInc)
            continue;
        QVariant &v = FEditBuffer.values[f->Index()];
        // A new record with an empty auto-increment field gets the next counter value. An explicit
        // value raises the counter: counter 3, a record posted with 10, and the next empty insert
        // gets 11.
        if (!v.isValid() && FState == dsInsert && !IgnoreAutoIncPopulation)
            v = ++FAutoIncValue;
        else if (v.isValid())
            FAutoIncValue = std::max(FAutoIncValue, v.toLongLong());
    }
    for (const TIndexDef &d : FIndexDefs) {
        // Only maintained unique or primary indexes are checked, and only with EnableIndexes set.
        // The edited record is skipped by its store index; any other record with equal key fields
        // is a key violation.
        if (!(d.Options & (ixUnique | ixPrimary)) || (d.Options & ixNonMaintained) || !EnableIndexes)
            continue;
        std::vector<int> cols;
        for (const QString &n : d.Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            cols.push_back(FieldByName(n.trimmed())->Index());
        for (size_t i = 0; i < FRecords.size(); ++i)
            if (int(i) != FEditIndex
                && CompareRecords(FRecords[i], FEditBuffer, cols, d.Options & ixCaseInsensitive) == 0)
                throw EDatabaseError(QStringLiteral("Key violation."));
    }
    if (FState == dsInsert) {
        // Ids come from a counter that rises with each insert. They identify records apart from
        // store positions and serve as cursor identity and bookmarks.
        FEditBuffer.id = FNextId++;
        FRecords.push_back(FEditBuffer);
        CalculateFields(FRecords.back());
        // The cursor follows the posted record by id. The view is rebuilt lazily, so a new record
        // takes its place in the current order.
        FCursorId = FRecords.back().id;
    } else {
        FRecords[size_t(FEditIndex)] = FEditBuffer;
        CalculateFields(FRecords[size_t(FEditIndex)]);
        FCursorId = FEditBuffer.id;
    }
    FState = dsBrowse;
    FEditIndex = -1;
    FViewDirty = true;
    emit stateChanged();
    NotifyReset();
    NotifyCurrent();
}

void TnbmtMemTable::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    // The buffer is not cleared, but it is read only in edit or insert state, and Edit or Append
    // replaces it first.
    FState = dsBrowse;
    FEditIndex = -1;
    emit stateChanged();
    NotifyCurrent();
}

void TnbmtMemTable::Delete()
{
    CheckActive();
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    // A pending edit is dropped, then the current record is deleted.
    if (FState == dsEdit)
        Cancel();
    EnsureView();
    if (FCursor < 0)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const int row = FCursor;
    const int storeIndex = FView[size_t(row)];
    // Erasing shifts later store indexes down by one, so the view is rebuilt before the cursor is
    // used. The cursor keeps its row number, which now shows the next record, or the last row when
    // the deleted record was last.
    FRecords.erase(FRecords.begin() + storeIndex);
    FViewDirty = true;
    FCursorId = 0;
    FCursor = row;
    RebuildView();
    SetCursor(row);
    NotifyReset();
}

void TnbmtMemTable::CalculateFields(Record &r)
{
    // Runs only when a handler exists and a calculated or lookup field is present. Calculated
    // values are cleared first, so the handler starts from nulls, while lookup fields keep theirs.
    // The old state and read target come back even if the handler throws.
    if (!OnCalcFields)
        return;
    bool any = false;
    for (const auto &f : FFields)
        if (f->FieldKind == fkCalculated || f->FieldKind == fkLookup)
            any = true;
    if (!any)
        return;
    const TDataSetState saved = FState;
    const int savedRead = FReadRecord;
    FState = dsCalcFields;
    FCalcRecord = &r;
    FReadRecord = -1;
    for (const auto &f : FFields)
        if (f->FieldKind == fkCalculated)
            r.values[f->Index()] = QVariant();
    try {
        OnCalcFields(this);
    } catch (...) {
        FState = saved;
        FCalcRecord = nullptr;
        FReadRecord = savedRead;
        throw;
    }
    FState = saved;
    FCalcRecord = nullptr;
    FReadRecord = savedRead;
}

// ---- bookmarks

TnbmtMemTable::TBookmark TnbmtMemTable::GetBookmark() const
{
    EnsureView();
    // 0 stands for no record, so BookmarkValid rejects it.
    return FCursor >= 0 ? FCursorId : 0;
}

int TnbmtMemTable::FindStoreIndex(qint64 id) const
{
    for (size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].id == id)
            return int(i);
    return -1;
}

bool TnbmtMemTable::BookmarkValid(TBookmark bookmark) const
{
    // A bookmark is valid only while its record is stored and visible in the current view.
    if (bookmark == 0 || !Active())
        return false;
    EnsureView();
    for (int i : FView)
        if (FRecords[size_t(i)].id == bookmark)
            return true;
    return false;
}

void TnbmtMemTable::GotoBookmark(TBookmark bookmark)
{
    CheckBrowse();
    EnsureView();
    for (size_t row = 0; row < FView.size(); ++row)
        if (FRecords[size_t(FView[row])].id == bookmark) {
            SetCursor(int(row));
            FBof = FEof = false;
            return;
        }
    // A bookmark to a deleted or hidden record throws, and the cursor does not move.
    throw EDatabaseError(QStringLiteral("Record not found"));
}

// ---- order, filter, range, master

void TnbmtMemTable::SetIndexName(const QString &name)
{
    FIndexName = name;
    // Selecting an index by name drops any ad-hoc field order. The cursor keeps its record by id
    // at the next rebuild.
    FIndexFieldNames.clear();
    FViewDirty = true;
    NotifyReset();
}

void TnbmtMemTable::SetIndexFieldNames(const QString &fields)
{
    // Every name is checked first, so an unknown field throws before anything changes.
    for (const QString &n : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        FieldByName(n.trimmed());
    FIndexFieldNames = fields;
    FAdHocOptions = 0;
    FIndexName.clear();
    FViewDirty = true;
    NotifyReset();
}

void TnbmtMemTable::SortOn(const QString &fields, TIndexOptions options)
{
    SetIndexFieldNames(fields);
    // Set after SetIndexFieldNames, which resets the options to 0.
    FAdHocOptions = options;
    if (Active())
        First();
}

void TnbmtMemTable::SetFiltered(bool on)
{
    if (FFiltered == on)
        return;
    FFiltered = on;
    FViewDirty = true;
    NotifyReset();
}

void TnbmtMemTable::SetRange(const QVariantList &start, const QVariantList &end)
{
    // The bounds hold values for the leading fields of the current order (see PassesRange).
    FRangeStart = start;
    FRangeEnd = end;
    FRangeActive = true;
    FViewDirty = true;
    if (Active())
        First();
    NotifyReset();
}

void TnbmtMemTable::CancelRange()
{
    SetRangeActive(false);
}

void TnbmtMemTable::SetRangeActive(bool on)
{
    if (FRangeActive == on)
        return;
    FRangeActive = on;
    FViewDirty = true;
    NotifyReset();
}

void TnbmtMemTable::SetMasterLink(TnbmtMemTable *master, const QString &masterFields,
                                  const QString &detailFields)
{
    // The previous master's connection is dropped before the new link is made; nullptr leaves no
    // connection.
    if (FMaster)
        QObject::disconnect(FMasterConnection);
    FMaster = master;
    FMasterFields = masterFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    FDetailFields = detailFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &s : FMasterFields)
        s = s.trimmed();
    for (QString &s : FDetailFields)
        s = s.trimmed();
    if (master)
        FMasterConnection =
            connect(master, &TnbmtMemTable::currentChanged, this, [this] { MasterScrolled(); });
    FViewDirty = true;
    NotifyReset();
}

void TnbmtMemTable::SetMasterLinkActive(bool on)
{
    if (FMasterLinkActive == on)
        return;
    FMasterLinkActive = on;
    FViewDirty = true;
    NotifyReset();
}

void TnbmtMemTable::MasterScrolled()
{
    // A master scroll rebuilds this table's view, but not while this table is saving or loading.
    // During an edit the cursor is not moved; only the views are reset.
    if (!MasterLinkActive() || !Active() || FSaving || FLoading)
        return;
    FViewDirty = true;
    if (FState == dsBrowse)
        First();
    NotifyReset();
}

// ---- controls and notifications

void TnbmtMemTable::DisableControls()
{
    ++FDisableCount;
}

void TnbmtMemTable::EnableControls()
{
    // Calls nest, and only the last EnableControls emits, and only when something was recorded
    // meanwhile. Both signals are emitted because resets and cursor changes share one pending
    // flag.
    if (FDisableCount > 0 && --FDisableCount == 0 && FPendingReset) {
        FPendingReset = false;
        emit dataReset();
        emit currentChanged();
    }
}

void TnbmtMemTable::NotifyReset()
{
    // While controls are disabled, notifications are only recorded.
    if (FDisableCount > 0)
        FPendingReset = true;
    else
        emit dataReset();
}

void TnbmtMemTable::NotifyCurrent()
{
    if (FDisableCount > 0)
        FPendingReset = true;
    else
        emit currentChanged();
}

void TnbmtMemTable::Progress(int percent, TnbmtProgressCode code)
{
    // ProgressFlags is a bit mask, and the callback runs only for codes whose bit is set.
    if (OnProgress && (ProgressFlags & code))
        OnProgress(this, percent, code);
}

void TnbmtMemTable::SetCurrentRecordForSave(int recordIndex)
{
    // -1 sends field reads back to their usual target. A store index makes every field read that
    // record (see ReadSlot).
    FReadRecord = recordIndex;
}

void TnbmtMemTable::UpdateIndexes()
{
    FViewDirty = true;
}

void TnbmtMemTable::ClearBuffers()
{
    if (FState == dsEdit || FState == dsInsert)
        Cancel();
    FReadRecord = -1;
}

void TnbmtMemTable::Refresh()
{
    // Rebuilds the view now instead of on next access, then notifies both views and cursor
    // listeners.
    FViewDirty = true;
    EnsureView();
    NotifyReset();
    NotifyCurrent();
}

// ---- snapshots (a failed load puts the table back as it was)

std::unique_ptr<TnbmtMemTable::Snapshot> TnbmtMemTable::TakeSnapshot() const
{
    auto s = std::make_unique<Snapshot>();
    s->fieldDefs = FFieldDefs;
    s->fields = FFields;
    s->indexDefs = FIndexDefs;
    s->records = FRecords;
    s->nextId = FNextId;
    s->autoInc = FAutoIncValue;
    s->cursorId = FCursorId;
    // An editing state is saved as dsBrowse, so a restored table never resumes a half-done edit.
    s->state = FState == dsInactive ? dsInactive : dsBrowse;
    s->indexName = FIndexName;
    s->indexFieldNames = FIndexFieldNames;
    s->adHocOptions = FAdHocOptions;
    s->loadedCompletely = LoadedCompletely;
    return s;
}

void TnbmtMemTable::RestoreSnapshot(Snapshot &s)
{
    // The current fields are detached before being replaced, so fields made by a failed load read
    // as null. The restored fields are renumbered by position.
    for (auto &f : FFields)
        f->FTable = nullptr;
    FFieldDefs = std::move(s.fieldDefs);
    FFields = std::move(s.fields);
    for (size_t i = 0; i < FFields.size(); ++i) {
        FFields[i]->FTable = this;
        FFields[i]->FIndex = int(i);
    }
    FIndexDefs = std::move(s.indexDefs);
    FRecords = std::move(s.records);
    FNextId = s.nextId;
    FAutoIncValue = s.autoInc;
    FState = s.state;
    FCursorId = s.cursorId;
    FIndexName = s.indexName;
    FIndexFieldNames = s.indexFieldNames;
    FAdHocOptions = s.adHocOptions;
    LoadedCompletely = s.loadedCompletely;
    // The edit buffer is reset to match the restored field count.
    FEditBuffer = Record{};
    FEditBuffer.values.resize(FFields.size());
    FReadRecord = -1;
    FViewDirty = true;
    EnsureView();
    FBof = FCursor <= 0;
    FEof = FView.empty();
    emit stateChanged();
    NotifyReset();
    NotifyCurrent();
}

// ---- files

void TnbmtMemTable::SaveToFileWithFormat(const QString &FileName, TnbmtMemTableCSVStreamFormat *Format)
{
    CheckActive();
    if (!Format)
        throw EMemTableError(QStringLiteral("No format specified."));
    // The file is written under a temporary name and renamed over the old one only when complete,
    // so a save that fails leaves the previous file as it was.
    QByteArray old;
    // In append mode the existing file's bytes are copied into the new file first. With no
    // existing file the save starts from scratch.
    const bool append = (Format->sfAppend & sfSaveAppend) && QFile::exists(FileName);
    if (append) {
        QFile in(FileName);
        if (!in.open(QIODevice::ReadOnly))
            throw EDatabaseError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, in.errorString()));
        old = in.readAll();
    }
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EDatabaseError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    try {
        // A short write counts as a failure.
        if (append && file.write(old) != old.size())
            throw EDatabaseError(QStringLiteral("Stream write error"));
        if (OnSave)
            OnSave(this, mtstFile, &file);
        DoSaveToStreamWithFormat(&file, Format);
    } catch (...) {
        // Discarding the temporary file leaves the previous file in place.
        file.cancelWriting();
        throw;
    }
    // commit() misses an error of the final flush of buffered data (it would rename a cut-short file
    // over the old one), so the data is flushed and checked first.
    if (!file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw EDatabaseError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, error));
    }
    if (!file.commit())
        throw EDatabaseError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
}

void TnbmtMemTable::SaveToStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format)
{
    CheckActive();
    if (OnSave)
        OnSave(this, mtstStream, Stream);
    DoSaveToStreamWithFormat(Stream, Format);
}

void TnbmtMemTable::DoSaveToStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format)
{
    if (!Format)
        throw EMemTableError(QStringLiteral("No format specified."));
    // The format holds the table and stream only for this call. ForgetStreams runs on every path,
    // and FinishSave also runs when SaveTable throws.
    Format->SetStreams(this, Stream);
    try {
        Format->PrepareSave();
        try {
            Format->SaveTable();
        } catch (...) {
            Format->FinishSave();
            throw;
        }
        Format->FinishSave();
    } catch (...) {
        Format->ForgetStreams();
        throw;
    }
    Format->ForgetStreams();
}

void TnbmtMemTable::LoadFromFileWithFormat(const QString &FileName, TnbmtMemTableCSVStreamFormat *Format)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    if (OnLoad)
        OnLoad(this, mtstFile, &file);
    DoLoadFromStreamWithFormat(&file, Format);
}

void TnbmtMemTable::LoadFromStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format)
{
    if (OnLoad)
        OnLoad(this, mtstStream, Stream);
    DoLoadFromStreamWithFormat(Stream, Format);
}

void TnbmtMemTable::DoLoadFromStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format)
{
    if (!Format)
        throw EMemTableError(QStringLiteral("No format specified."));
    // A load that fails puts the table back as it was: fields, indexes and records.
    std::unique_ptr<Snapshot> before = TakeSnapshot();
    Format->SetStreams(this, Stream);
    try {
        try {
            Format->PrepareLoad();
            Format->LoadTable();
        } catch (...) {
            try {
                // An error from FinishLoad after a failed load is swallowed, so the original
                // exception is the one rethrown.
                Format->FinishLoad();
            } catch (...) {
            }
            throw;
        }
        Format->FinishLoad();
    } catch (...) {
        Format->ForgetStreams();
        // The table is restored after the format has let go of the table and stream, and the
        // original exception is then rethrown.
        RestoreSnapshot(*before);
        throw;
    }
    Format->ForgetStreams();
}
