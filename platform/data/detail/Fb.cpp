/*
 * Connects the data classes to the Firebird client API. The master interface is obtained once,
 * after the environment is prepared and under neutral case rules. Engine exceptions become Error
 * with their SQLCODE and gds codes. Statement prepares SQL in a transaction and describes its
 * output columns as FieldDefs. On every run it builds input metadata from the actual QVariant
 * values, binds them (writing blobs first) and decodes output rows into QVariants. The transaction
 * starts lazily on first use, so the order of calls is only: construct, then execute or fetch.
 */
#include "platform/data/detail/Fb.h"
#include "platform/data/detail/IcuLookup.h"

#include "platform/data/DataStrings.h"
#include "platform/data/Error.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <ibase.h>

#include <QStringList>

#include <cctype>
#include <cstring>

#include <langinfo.h>
#include <locale.h>

using namespace Firebird;

namespace qzl::data::detail {
namespace {
constexpr unsigned kMaxSegment = 65535;  // the engine refuses segments of 64 KiB
constexpr int kCharSetIso8859_1 = 21;
// Largest byte count bound as one VARCHAR parameter; bind refuses longer text with a truncation
// error.
constexpr qsizetype kMaxVaryingLength = 32765;
constexpr long kIscArithExcept = 335544321L;       // isc_arith_except
constexpr long kIscStringTruncation = 335544914L;  // isc_string_truncation

// Decides which parameters are bound as 64-bit integers. Bool and the char types count as
// integral; doubles, strings and everything else go as text.
bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// A value bound to a statement that writes must fit the data's code page; a select's value only
// looks something up and converts as it can.
QByteArray valueBytes(const QVariant &v, bool writes)
{
    // Byte arrays pass unchanged and unchecked. Any other value goes through its string form in
    // the system code page, and checkStorable runs only for statements that write.
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    const QString text = v.toString();
    if (writes)
        checkStorable(text);
    return toBytes(text);
}

}  // namespace

namespace {

// A locale like the process's, but with the character classes of C (C.UTF-8 where the process's
// code set is UTF-8); null when it cannot be made.
locale_t caseNeutralLocale()
{
    // Built once per process and kept for the process's lifetime.
    static const locale_t neutral = [] {
        const locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (!base)
            return locale_t(nullptr);
        const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, base), "UTF-8") == 0;
        locale_t made = utf8 ? ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base) : nullptr;
        // newlocale takes over base on success, so base is freed only when both attempts fail and
        // null comes back.
        if (!made)
            made = ::newlocale(LC_CTYPE_MASK, "C", base);
        if (!made)
            ::freelocale(base);
        return made;
    }();
    return neutral;
}

} // namespace

EngineCaseLocale::EngineCaseLocale()
{
    if (std::toupper('i') == 'I' && std::tolower('I') == 'i')
        return;
    if (const locale_t neutral = caseNeutralLocale())
        m_previous = ::uselocale(neutral);
}

EngineCaseLocale::~EngineCaseLocale()
{
    // Restores the thread's locale only when the constructor switched it.
    if (m_previous)
        ::uselocale(static_cast<locale_t>(m_previous));
}

IMaster *master()
{
    // The environment and ICU lookup are prepared before the client library is first called, and
    // the library loads under the neutral case rules. The static makes this happen once.
    static IMaster *m = [] {
        prepareFirebirdEnvironment();
        prepareIcuLookup();
        const EngineCaseLocale caseRules;
        return fb_get_master_interface();
    }();
    return m;
}

void throwError(const FbException &e)
{
    IStatus *status = e.getStatus();
    char buf[2048];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, status);
    const intptr_t *errors = status->getErrors();
    std::vector<long> codes;
    // Walks the status vector of type and value slots. A cstring argument carries a length and a
    // pointer, hence two extra slots; each gds code is collected, and other arguments skip one
    // slot.
    for (const intptr_t *p = errors; *p != isc_arg_end;) {
        const intptr_t type = *p++;
        if (type == isc_arg_cstring) {
            p += 2;
            continue;
        }
        if (type == isc_arg_gds)
            codes.push_back(long(*p));
        ++p;
    }
    // The SQLCODE is derived from the same vector by the client library.
    const int sqlCode = int(isc_sqlcode(reinterpret_cast<const ISC_STATUS *>(errors)));
    throw Error(QString::fromLocal8Bit(buf), sqlCode, std::move(codes));
}

// Each Status owns a fresh IStatus from the master and disposes it. The ThrowStatusWrapper turns
// engine errors into FbException.
Status::Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}

Status::~Status()
{
    m_status->dispose();
}

// Each database owns its default transaction from construction.
DatabaseImpl::DatabaseImpl(Database &db) : tx(new Transaction(db, Transaction::Own{})) {}

IAttachment *DatabaseImpl::att()
{
    // Any work needing the attachment fails with the not-connected error until one exists.
    if (!attachment)
        throw Error(resStr(kDataNotConnected));
    return attachment;
}

ITransaction *DatabaseImpl::activeTransaction(Transaction &t)
{
    // Starts the transaction on first use, so preparing, running or reading a blob starts it.
    if (!t.m_handle)
        t.start();
    return t.m_handle;
}

QByteArray toBytes(const QString &text)
{
    return WideToCodePage(text, SystemCodePage());
}

QString fromBytes(const QByteArray &bytes)
{
    return CodePageToWide(bytes, SystemCodePage());
}

void writeBlob(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, ISC_QUAD *id,
               const QByteArray &data, int subType, int charSet)
{
    // Source and target kinds alike: the engine stores the bytes as they are, under the column's sub-type.
    std::vector<unsigned char> bpb{
        isc_bpb_version1,       isc_bpb_type,        1, isc_bpb_type_segmented, isc_bpb_source_type, 1,
        (unsigned char)subType, isc_bpb_target_type, 1, (unsigned char)subType};
    // Text blobs (sub-type 1) also name charSet as both source and target interpretation.
    if (subType == 1) {
        for (unsigned char tag : {isc_bpb_source_interp, isc_bpb_target_interp})
            bpb.insert(bpb.end(), {tag, 1, (unsigned char)charSet});
    }
    IBlob *blob = att->createBlob(st, tra, id, unsigned(bpb.size()), bpb.data());
    try {
        // Example: 150000 bytes go as segments of 65535, 65535 and 18930. Empty data writes no
        // segment and still closes an empty blob.
        for (qsizetype pos = 0; pos < data.size(); pos += kMaxSegment) {
            const unsigned n = unsigned(std::min<qsizetype>(kMaxSegment, data.size() - pos));
            blob->putSegment(st, n, data.constData() + pos);
        }
        blob->close(st);
    } catch (...) {
        blob->release();
        throw;
    }
}

QByteArray readBlob(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, ISC_QUAD *id)
{
    IBlob *blob = att->openBlob(st, tra, id, 0, nullptr);
    QByteArray out;
    try {
        char buf[kMaxSegment];
        for (;;) {
            unsigned len = 0;
            // Both OK and SEGMENT (a piece longer than the buffer) append what was read; any other
            // result ends reading.
            const int r = blob->getSegment(st, sizeof buf, buf, &len);
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                out.append(buf, len);
            else
                break;
        }
        blob->close(st);
    } catch (...) {
        blob->release();
        throw;
    }
    return out;
}

// Owns the input metadata that bind builds, together with the message bytes laid out to match it.
struct Statement::Buffer
{
    IMessageMetadata *meta = nullptr;
    std::vector<unsigned char> data;
    ~Buffer()
    {
        if (meta)
            meta->release();
    }
};

Statement::Statement(Database &db, const QString &sql, bool rewrite)
    : Statement(db.transaction(), sql, rewrite)
{
}

// With rewrite, :NAME becomes ? and the names are kept for matching values. Without it the text
// goes unchanged, as PSQL bodies need.
Statement::Statement(Transaction &tx, const QString &sql, bool rewrite) : m_db(tx.database()), m_tx(tx)
{
    QString text = sql;
    if (rewrite) {
        ParsedSql parsed = parseParams(sql);
        text = parsed.sql;
        m_names = parsed.names;
    }
    DatabaseImpl *d = m_db.impl();
    Status st;
    try {
        const QByteArray bytes = toBytes(text);
        // Prepared in the statement's transaction, started if needed, with metadata fetched up
        // front.
        m_stmt = d->att()->prepare(&st, DatabaseImpl::activeTransaction(m_tx), unsigned(bytes.size()),
                                   bytes.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        m_type = m_stmt->getType(&st);
        m_in = m_stmt->getInputMetadata(&st);
        m_out = m_stmt->getOutputMetadata(&st);
        const unsigned count = m_out->getCount(&st);
        m_outLength = m_out->getMessageLength(&st);
        for (unsigned i = 0; i < count; ++i) {
            FieldDef f;
            // The alias names the field, falling back to the column's own name; both are trimmed.
            f.name = QString::fromUtf8(m_out->getAlias(&st, i)).trimmed();
            if (f.name.isEmpty())
                f.name = QString::fromUtf8(m_out->getField(&st, i)).trimmed();
            f.displayLabel = f.name;
            f.required = !m_out->isNullable(&st, i);
            // The low bit of a type only marks nullability, so it is masked off before types are
            // compared.
            OutColumn c{m_out->getType(&st, i) & ~1u, m_out->getOffset(&st, i),
                        m_out->getNullOffset(&st, i), m_out->getLength(&st, i),
                        m_out->getSubType(&st, i),    int(m_out->getCharSet(&st, i))};
            const int scale = m_out->getScale(&st, i);
            // Text lengths come in bytes and are divided into characters: charset ids 3 and 4
            // count 3 and 4 bytes per character, others 1. Example: length 40 in charset 4 gives
            // size 10.
            const int bytesPerChar = c.charSet == 3 ? 3 : c.charSet == 4 ? 4 : 1;
            switch (c.type) {
            case SQL_SHORT:
                f.type = FieldType::SmallInt;
                break;
            case SQL_LONG:
                f.type = FieldType::Integer;
                break;
            case SQL_INT64:
                f.type = FieldType::BigInt;
                break;
            case SQL_TEXT:
                f.type = FieldType::Char;
                f.size = int(c.length) / bytesPerChar;
                break;
            case SQL_VARYING:
                f.type = FieldType::VarChar;
                f.size = int(c.length) / bytesPerChar;
                break;
            case SQL_BLOB:
                f.type = c.subType == 1 ? FieldType::TextBlob : FieldType::Blob;
                break;
            case SQL_NULL:
                f.type = FieldType::Null;
                break;
            default:
                throw Error(resStr(kDataUnsupportedType).arg(f.name).arg(c.type));
            }
            // Scaled integer columns are refused, since readRow would read them as plain integers.
            if (scale != 0 && (c.type == SQL_SHORT || c.type == SQL_LONG || c.type == SQL_INT64))
                throw Error(resStr(kDataUnsupportedType).arg(f.name).arg(c.type));
            m_columns.push_back(f);
            m_outColumns.push_back(c);
        }
    } catch (...) {
        // The destructor does not run for a half-built statement.
        if (m_in)
            m_in->release();
        if (m_out)
            m_out->release();
        if (m_stmt)
            m_stmt->release();
        // Rethrowing converts an engine exception into Error; an Error thrown above passes through
        // unchanged.
        try {
            throw;
        } catch (const FbException &e) {
            throwError(e);
        }
    }
}

Statement::~Statement()
{
    if (m_in)
        m_in->release();
    if (m_out)
        m_out->release();
    if (m_stmt) {
        // If free throws, the handle is only released, so the destructor itself never throws.
        try {
            Status st;
            m_stmt->free(&st);
        } catch (...) {
            m_stmt->release();
        }
    }
}

bool Statement::returnsRows() const
{
    // Only selects run through a cursor; every other kind goes through execute.
    return m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd;
}

void Statement::bind(ThrowStatusWrapper *st, const std::vector<QVariant> &params, Buffer &in)
{
    DatabaseImpl *d = m_db.impl();
    const unsigned count = m_in->getCount(st);
    // The input metadata is rebuilt on every call from the values actually given, not from the
    // declared parameter types.
    IMetadataBuilder *b = m_in->getBuilder(st);
    enum Kind { Null, Int, Text, Blob };
    std::vector<Kind> kinds(count);
    std::vector<QByteArray> bytes(count);
    try {
        for (unsigned i = 0; i < count; ++i) {
            // Positions beyond the given values bind as NULL.
            const QVariant v = i < params.size() ? params[i] : QVariant();
            const unsigned type = m_in->getType(st, i) & ~1u;
            if (!v.isValid() || v.isNull()) {
                kinds[i] = Null;
                // NULL keeps the declared type, with the nullable bit set.
                b->setType(st, i, type | 1);
            } else if (type == SQL_BLOB) {
                kinds[i] = Blob;
                // Blobs are bound by the id of a blob written below, whatever the value's own
                // type.
                bytes[i] = valueBytes(v, !returnsRows());
                b->setType(st, i, SQL_BLOB | 1);
                b->setLength(st, i, sizeof(ISC_QUAD));
            } else if (isIntegral(v)) {
                kinds[i] = Int;
                b->setType(st, i, SQL_INT64 | 1);
                b->setLength(st, i, sizeof(qint64));
                b->setScale(st, i, 0);
            } else {
                kinds[i] = Text;
                bytes[i] = valueBytes(v, !returnsRows());
                // A VARCHAR message field says its length in 16 bits and holds at most 32,765 bytes:
                // a longer text would be cut (or wrap) before the engine ever sees it.
                if (bytes[i].size() > kMaxVaryingLength)
                    throw Error(QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                               "-string right truncation\n"
                                               "-expected length %1, actual %2")
                                    .arg(kMaxVaryingLength)
                                    .arg(bytes[i].size()),
                                -802, {kIscArithExcept, kIscStringTruncation});
                b->setType(st, i, SQL_VARYING | 1);
                // Sized to the exact byte count, reserving at least one byte for an empty text.
                b->setLength(st, i, unsigned(std::max<qsizetype>(1, bytes[i].size())));
                const unsigned cs =
                    (type == SQL_TEXT || type == SQL_VARYING) ? m_in->getCharSet(st, i) : kCharSetIso8859_1;
                b->setCharSet(st, i, cs);
            }
        }
        // The builder is released and nulled here, so the catch below does not release it a second
        // time.
        in.meta = b->getMetadata(st);
        b->release();
        b = nullptr;
        // The message is zero-filled and laid out by the offsets of the built metadata.
        in.data.assign(in.meta->getMessageLength(st), 0);
        for (unsigned i = 0; i < count; ++i) {
            unsigned char *p = in.data.data() + in.meta->getOffset(st, i);
            auto *null = reinterpret_cast<short *>(in.data.data() + in.meta->getNullOffset(st, i));
            *null = kinds[i] == Null ? -1 : 0;
            const QVariant v = i < params.size() ? params[i] : QVariant();
            switch (kinds[i]) {
            case Null:
                break;
            case Int: {
                const qint64 x = v.toLongLong();
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case Text: {
                // VARYING layout: a 16-bit length, then the bytes. The size was bounded above, so
                // the cast cannot wrap.
                const auto len = quint16(bytes[i].size());
                std::memcpy(p, &len, sizeof len);
                std::memcpy(p + sizeof len, bytes[i].constData(), size_t(bytes[i].size()));
                break;
            }
            case Blob: {
                ISC_QUAD id;
                // The blob is created and filled in the statement's transaction before the message
                // is sent, and its id goes into the message.
                writeBlob(st, d->att(), DatabaseImpl::activeTransaction(m_tx), &id, bytes[i],
                          m_in->getSubType(st, i), int(m_in->getCharSet(st, i)));
                std::memcpy(p, &id, sizeof id);
                break;
            }
            }
        }
    } catch (...) {
        if (b)
            b->release();
        throw;
    }
}

std::vector<QVariant> Statement::readRow(ThrowStatusWrapper *st, const unsigned char *buf)
{
    DatabaseImpl *d = m_db.impl();
    std::vector<QVariant> row(m_outColumns.size());
    for (size_t i = 0; i < m_outColumns.size(); ++i) {
        const OutColumn &c = m_outColumns[i];
        // A nonzero null indicator leaves the invalid QVariant that stands for NULL.
        if (*reinterpret_cast<const short *>(buf + c.nullOffset) != 0)
            continue;
        const unsigned char *p = buf + c.offset;
        auto text = [&](const char *s, qsizetype n) -> QString {
            const QByteArray raw(s, n);
            // Charset ids 3 and 4 decode as UTF-8; any other goes through the system code page.
            return (c.charSet == 3 || c.charSet == 4) ? QString::fromUtf8(raw) : fromBytes(raw);
        };
        switch (c.type) {
        case SQL_SHORT: {
            qint16 x;
            std::memcpy(&x, p, sizeof x);
            row[i] = int(x);
            break;
        }
        case SQL_LONG: {
            qint32 x;
            std::memcpy(&x, p, sizeof x);
            row[i] = int(x);
            break;
        }
        case SQL_INT64: {
            qint64 x;
            std::memcpy(&x, p, sizeof x);
            row[i] = qlonglong(x);
            break;
        }
        case SQL_TEXT:
            // CHAR values keep their padding to the full byte length of the column.
            row[i] = text(reinterpret_cast<const char *>(p), c.length);
            break;
        case SQL_VARYING: {
            quint16 len;
            std::memcpy(&len, p, sizeof len);
            row[i] = text(reinterpret_cast<const char *>(p + sizeof len), len);
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            const QByteArray data = readBlob(st, d->att(), DatabaseImpl::activeTransaction(m_tx), &id);
            // Text blobs decode by the same charset rule into QString; other blobs stay
            // QByteArray.
            if (c.subType == 1)
                row[i] = (c.charSet == 3 || c.charSet == 4) ? QString::fromUtf8(data) : fromBytes(data);
            else
                row[i] = data;
            break;
        }
        // SQL_NULL columns stay NULL.
        default:
            break;
        }
    }
    return row;
}

void Statement::execute(const std::vector<QVariant> &params, std::vector<QVariant> *output)
{
    Status st;
    try {
        Buffer in;
        bind(&st, params, in);
        std::vector<unsigned char> out(m_outLength);
        // Non-select statements with output columns, such as RETURNING or procedure outputs, get
        // an output message.
        const bool hasOutput = !m_outColumns.empty() && !returnsRows();
        ITransaction *tra = DatabaseImpl::activeTransaction(m_tx);
        if (returnsRows()) {
            IResultSet *rs = m_stmt->openCursor(&st, tra, in.meta, in.data.data(), m_out, 0);
            try {
                // Only the first row of a select is read, and the cursor is closed right after.
                const bool got = rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK;
                if (got && output)
                    *output = readRow(&st, out.data());
                rs->close(&st);
            } catch (...) {
                rs->release();
                throw;
            }
        } else {
            m_stmt->execute(&st, tra, in.meta, in.data.data(), hasOutput ? m_out : nullptr,
                            hasOutput ? out.data() : nullptr);
            if (hasOutput && output)
                *output = readRow(&st, out.data());
        }
        // Records the rows affected by this run, whichever path ran.
        m_affected = m_stmt->getAffectedRecords(&st);
    } catch (const FbException &e) {
        throwError(e);
    }
}

std::vector<std::vector<QVariant>> Statement::fetch(const std::vector<QVariant> &params, int limit)
{
    std::vector<std::vector<QVariant>> rows;
    Status st;
    try {
        Buffer in;
        bind(&st, params, in);
        std::vector<unsigned char> out(m_outLength);
        IResultSet *rs =
            m_stmt->openCursor(&st, DatabaseImpl::activeTransaction(m_tx), in.meta, in.data.data(), m_out, 0);
        try {
            // A limit of zero or less fetches every row; otherwise fetching stops once limit rows
            // are held.
            while ((limit <= 0 || int(rows.size()) < limit) &&
                   rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK)
                rows.push_back(readRow(&st, out.data()));
            rs->close(&st);
        } catch (...) {
            rs->release();
            throw;
        }
    } catch (const FbException &e) {
        throwError(e);
    }
    return rows;
}

}  // namespace qzl::data::detail
