#pragma once
// nbMemTable: the in-memory table of the component library and its CSV table-file format.
//
// The table keeps its records in insertion order; indexes are sorted permutations of them, and the
// records a caller sees (the "view") are those of the current index that pass the filter, the range
// and the master link. Fields read and write the current record, or the edit buffer while editing.
#include "foundation/naBase.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QIODevice;
class TnbmtMemTable;
class TnbmtMemTableCSVStreamFormat;

// An error that carries the text the program shows.
class ETextError : public std::exception
{
public:
    explicit ETextError(const QString &message) : FMessage(message), FWhat(message.toStdString()) {}
    const char *what() const noexcept override { return FWhat.c_str(); }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
    std::string FWhat;
};

// The data-access layer's errors (closed dataset, unknown field, required value, ...).
class EDatabaseError : public ETextError
{
public:
    using ETextError::ETextError;
};

// The memory table's own errors (the CSV format's fixed texts).
class EMemTableError : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// A text that does not convert to a field's type.
class EConvertError : public ETextError
{
public:
    using ETextError::ETextError;
};

// A quoted value whose closing quote is missing before the end of its line (with QuotedLineBreaks:
// before the end of the file), when the format refuses such lines
// (TnbmtMemTableCSVStreamFormat::RefuseUnclosedQuotes). Line() is the line the record starts on.
class ECSVUnclosedQuote : public EMemTableError
{
public:
    explicit ECSVUnclosedQuote(int line)
        : EMemTableError(QStringLiteral("Unclosed quoted value in line %1 of the CSV file.").arg(line)),
          FLine(line)
    {
    }
    int Line() const { return FLine; }

private:
    int FLine;
};

// A NUL character (byte 0) inside a quoted value, when the format refuses unclosed quotes: a NUL
// would otherwise end the line in the middle of the value. Line() is the line the NUL is on.
class ECSVNulInQuotedValue : public EMemTableError
{
public:
    explicit ECSVNulInQuotedValue(int line)
        : EMemTableError(
              QStringLiteral("NUL character (byte 0) inside a quoted value in line %1 of the CSV file.")
                  .arg(line)),
          FLine(line)
    {
    }
    int Line() const { return FLine; }

private:
    int FLine;
};

// A quoted value closed on its line and followed by more text before the next delimiter ("ab"cd),
// when the format refuses unclosed quotes with QuotedLineBreaks: a quote inside a quoted value that
// was not doubled. Line() is the line of the value.
class ECSVTextAfterQuote : public EMemTableError
{
public:
    explicit ECSVTextAfterQuote(int line)
        : EMemTableError(
              QStringLiteral("Text after the closing quote of a quoted value in line %1 of the CSV file.")
                  .arg(line)),
          FLine(line)
    {
    }
    int Line() const { return FLine; }

private:
    int FLine;
};

// A NUL character (byte 0) outside quoted values, when the format refuses unclosed quotes with
// QuotedLineBreaks: read as a line break, it would split a record in two. Line() is the NUL's line.
class ECSVNulOutsideQuotes : public EMemTableError
{
public:
    explicit ECSVNulOutsideQuotes(int line)
        : EMemTableError(QStringLiteral("NUL character (byte 0) in line %1 of the CSV file.").arg(line)),
          FLine(line)
    {
    }
    int Line() const { return FLine; }

private:
    int FLine;
};

// A file that is UTF-8 text in some places and not in others (a line pasted from a file in the code
// page), when the format refuses such files (TnbmtMemTableCSVStreamFormat::RefuseMixedEncodings):
// read either way, one part would be read wrong. Line() is the first line that is not UTF-8,
// Utf8Line() the first that is (a UTF-8 byte-order mark counts as line 1).
class ECSVMixedEncoding : public EMemTableError
{
public:
    ECSVMixedEncoding(int line, int utf8Line)
        : EMemTableError(QStringLiteral("Line %1 of the CSV file is not UTF-8 text, though line %2 is.")
                             .arg(line)
                             .arg(utf8Line)),
          FLine(line), FUtf8Line(utf8Line)
    {
    }
    int Line() const { return FLine; }
    int Utf8Line() const { return FUtf8Line; }

private:
    int FLine, FUtf8Line;
};

// A list position outside the list (a malformed definition line).
class EListError : public ETextError
{
public:
    using ETextError::ETextError;
};

// Field types by their codes; the CSV definition section writes them by name (TypeNames()).
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftHugeBlob,
    ftHugeClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftSQLTimeStamp,
    ftFMTBcd
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// The names written in a definition section, by type code and by kind.
const QStringList &FieldTypeNames();
const QStringList &FieldKindNames();

bool IsTextType(TFieldType t);      // String, Memo, FmtMemo, FixedChar, WideString, HugeClob, Guid
bool IsByteDataType(TFieldType t);  // Bytes ... HugeBlob (and the memo types)
bool IsBlobType(TFieldType t);      // types selected by the blob flags

// Number and date settings of the field text conversions. A table carries one; the CSV format
// puts the fixed ones in place for the duration of a save or a load.
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");

    static TFormatSettings Fixed();
    static TFormatSettings Local();  // the user's settings
};

// Text conversions under given settings (exposed for the format and for tests).
QString FloatToStr(double value, const TFormatSettings &fs);
double StrToFloat(const QString &text, const TFormatSettings &fs);  // EConvertError
QString FormatDateTime(const QString &format, const QDateTime &value, const TFormatSettings &fs);

struct TFieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
};

enum TIndexOption {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixNonMaintained = 16
};
using TIndexOptions = int;

struct TIndexDef
{
    QString Name;
    QString Fields;  // "A;B;C"
    TIndexOptions Options = 0;
    QString DisplayName() const { return Name; }
};

class TField
{
public:
    QString FieldName;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    QString DisplayLabel;
    QString EditMask;
    int DisplayWidth = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    QString DefaultExpression;
    TFieldKind FieldKind = fkData;

    TnbmtMemTable *DataSet() const { return FTable; }
    int Index() const { return FIndex; }
    // The display label, or the field name when there is none.
    QString DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    bool IsBlob() const { return IsBlobType(DataType); }

    bool IsNull() const;
    QVariant Value() const;  // invalid when null
    void SetValue(const QVariant &value);
    void Clear();

    // The field's own text conversion under the table's number and date settings.
    QString AsString() const;
    void SetAsString(const QString &text);
    qint64 AsInteger() const;
    void SetAsInteger(qint64 value);
    double AsFloat() const;
    void SetAsFloat(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &value);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value);

    // The text of a value of this field (for views of records other than the current one).
    QString TextOf(const QVariant &value) const;
    // Converts a text to a value of this field (invalid for an empty text of a non-text type).
    QVariant ValueOf(const QString &text) const;

private:
    friend class TnbmtMemTable;
    TnbmtMemTable *FTable = nullptr;
    int FIndex = -1;
};

class TnbmtBaseMemTable : public TnabsBase
{
public:
    explicit TnbmtBaseMemTable(TnbmtMemTable *owner);
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };
enum TnbmtProgressCode { mtpcLoad = 1, mtpcSave = 2 };
enum TnbmtStreamType { mtstFile, mtstStream };

class TnbmtMemTable : public QObject, public InabsComponent
{
    Q_OBJECT
public:
    using TBookmark = qint64;  // 0 = none
    using TDataSetNotify = std::function<void(TnbmtMemTable *DataSet)>;

    explicit TnbmtMemTable(QObject *owner = nullptr);
    ~TnbmtMemTable() override;

    TnbmtBaseMemTable *aBase() const { return FaBase.get(); }
    TnabsBase *GetaBase() override { return FaBase.get(); }

    // --- structure ---------------------------------------------------------------------------
    std::vector<TFieldDef> &FieldDefs() { return FFieldDefs; }
    std::vector<TIndexDef> &IndexDefs() { return FIndexDefs; }
    const std::vector<TIndexDef> &IndexDefs() const { return FIndexDefs; }
    // Adds a field definition (data fields) and creates its field.
    TField *AddField(const QString &name, TFieldType type, int size = 0, bool required = false,
                     TFieldKind kind = fkData);
    // Creates the field of a definition.
    TField *CreateField(const TFieldDef &def);
    int FieldCount() const { return int(FFields.size()); }
    TField *Fields(int i) const { return FFields.at(size_t(i)).get(); }
    // By field name, ignoring ASCII case; nullptr / EDatabaseError "Field 'X' not found".
    TField *FindField(const QString &name) const;
    TField *FieldByName(const QString &name) const;
    void DestroyFields();
    void AddIndex(const QString &name, const QString &fields, TIndexOptions options = 0);
    void DestroyIndexes();
    // Copies the field definitions, fields (with their properties) and index definitions of
    // another table; this table is closed and emptied first.
    void CreateTableAs(const TnbmtMemTable &source);
    // Appends the visible records of another table, field by field name; returns the count.
    int AppendFrom(TnbmtMemTable &source);

    // --- life ----------------------------------------------------------------------------------
    void Open();
    void Close();  // drops the records
    bool Active() const { return FState != dsInactive; }
    TDataSetState State() const { return FState; }
    void EmptyTable();

    // --- navigation over the view ---------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    int RecordCount() const;  // records in the view
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const;  // 1-based, 0 when none
    void SetRecNo(int recNo);
    // Finds the first record whose fields ("A;B") equal the values (case-sensitive).
    bool Locate(const QString &fields, const QVariantList &values);

    // --- editing ---------------------------------------------------------------------------------
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // --- bookmarks -------------------------------------------------------------------------------
    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark bookmark) const;
    void GotoBookmark(TBookmark bookmark);

    // --- order, filter, range, master link ----------------------------------------------------
    QString IndexName() const { return FIndexName; }
    void SetIndexName(const QString &name);  // "" = insertion order
    QString IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const QString &fields);
    // Sorts the records by a field list "A;B;C" (an ad-hoc index).
    void SortOn(const QString &fields, TIndexOptions options = 0);

    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool on);
    std::function<void(TnbmtMemTable *DataSet, bool &Accept)> OnFilterRecord;

    // A range over the fields of the current index, inclusive at both ends.
    void SetRange(const QVariantList &start, const QVariantList &end);
    void CancelRange();
    bool RangeActive() const { return FRangeActive; }
    void SetRangeActive(bool on);

    // The detail side of a master-detail link: only records whose detail fields equal the master's
    // current values are visible, and a scroll of the master refreshes this table.
    void SetMasterLink(TnbmtMemTable *master, const QString &masterFields, const QString &detailFields);
    bool MasterLinkActive() const { return FMaster && FMasterLinkActive; }
    void SetMasterLinkActive(bool on);

    // True when the record passes the filter, the range and the master link (index in Records()).
    bool RecordVisible(int recordIndex) const;

    // --- controls ----------------------------------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // --- events ------------------------------------------------------------------------------------
    TDataSetNotify AfterOpen;
    TDataSetNotify AfterScroll;
    TDataSetNotify BeforePost;
    TDataSetNotify OnNewRecord;
    TDataSetNotify OnCalcFields;
    std::function<void(TnbmtMemTable *DataSet, int Percentage, TnbmtProgressCode Code)> OnProgress;
    std::function<void(TnbmtMemTable *DataSet, TnbmtStreamType Type, QIODevice *Stream)> OnSave;
    std::function<void(TnbmtMemTable *DataSet, TnbmtStreamType Type, QIODevice *Stream)> OnLoad;
    std::function<void(TnbmtMemTable *DataSet, bool &Accept)> OnSaveRecord;
    std::function<void(TnbmtMemTable *DataSet, int FieldNo, TField *Field)> OnSaveField;
    std::function<void(TnbmtMemTable *DataSet, bool &Accept)> OnLoadRecord;
    std::function<void(TnbmtMemTable *DataSet, int FieldNo, TField *Field)> OnLoadField;

    int ProgressFlags = mtpcLoad | mtpcSave;
    int SaveLimit = 0;
    bool SavedCompletely = true;
    int LoadLimit = 0;
    bool LoadedCompletely = true;
    bool AutoReposition = false;
    TFormatSettings FormatSettings = TFormatSettings::Local();

    // --- CSV files ------------------------------------------------------------------------------
    void SaveToFileWithFormat(const QString &FileName, TnbmtMemTableCSVStreamFormat *Format);
    void SaveToStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format);
    void DoSaveToStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format);
    void LoadFromFileWithFormat(const QString &FileName, TnbmtMemTableCSVStreamFormat *Format);
    void LoadFromStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format);
    void DoLoadFromStreamWithFormat(QIODevice *Stream, TnbmtMemTableCSVStreamFormat *Format);

    // --- what the format uses --------------------------------------------------------------------
    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    bool Saving() const { return FSaving; }
    bool Loading() const { return FLoading; }
    void SetSaving(bool on) { FSaving = on; }
    void SetLoading(bool on) { FLoading = on; }
    void Progress(int percent, TnbmtProgressCode code);
    // Records in the current index's order, whatever their visibility (indexes into the store).
    std::vector<int> IndexOrder() const;
    // Makes a record (index into the store) current for reading, without events.
    void SetCurrentRecordForSave(int recordIndex);
    void ResetAutoInc() { FAutoIncValue = 0; }
    bool IgnoreReadOnly = false;
    bool IgnoreAutoIncPopulation = false;
    bool IgnoreRequired = false;
    bool EnableIndexes = true;
    bool Persistent = false;
    void MarkIndexesDirty() { FViewDirty = true; }
    void UpdateIndexes();
    void ClearBuffers();
    void Refresh();

    // --- rows of the view (for grids) ----------------------------------------------------------
    int ViewRecordIndex(int row) const;  // store index of a view row, -1 when none
    QVariant RecordValue(int recordIndex, int fieldIndex) const;
    int StoreCount() const { return int(FRecords.size()); }

    // The value slot of a field in the record being read or written (used by TField).
    const QVariant *ReadSlot(int fieldIndex) const;
    QVariant *WriteSlot(const TField &field);

signals:
    void currentChanged();  // another record became current (or the same one changed)
    void dataReset();       // records, structure or order changed
    void stateChanged();

private:
    struct Record
    {
        qint64 id = 0;
        QVector<QVariant> values;
    };
    struct Snapshot;

    void CheckActive() const;
    void CheckBrowse();
    void RebuildView();
    void EnsureView() const
    {
        if (FViewDirty)
            const_cast<TnbmtMemTable *>(this)->RebuildView();
    }
    std::vector<int> SortedOrder(const QString &fields, TIndexOptions options) const;
    int CompareRecords(const Record &a, const Record &b, const std::vector<int> &fields,
                       TIndexOptions options) const;
    bool PassesRange(const Record &r) const;
    bool PassesMaster(const Record &r) const;
    bool PassesFilter(int recordIndex) const;
    void SetCursor(int row);
    void DoAfterScroll();
    void CalculateFields(Record &r);
    void NotifyReset();
    void NotifyCurrent();
    int FindStoreIndex(qint64 id) const;
    void MasterScrolled();
    std::unique_ptr<Snapshot> TakeSnapshot() const;
    void RestoreSnapshot(Snapshot &s);

    std::unique_ptr<TnbmtBaseMemTable> FaBase;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<std::shared_ptr<TField>> FFields;
    std::vector<TIndexDef> FIndexDefs;
    std::vector<Record> FRecords;
    qint64 FNextId = 1;
    qint64 FAutoIncValue = 0;
    TDataSetState FState = dsInactive;

    // the view
    mutable std::vector<int> FView;  // store indexes
    mutable bool FViewDirty = true;
    int FCursor = -1;      // row in FView
    qint64 FCursorId = 0;  // id of the current record (kept across rebuilds)
    bool FEof = true;
    bool FBof = true;

    Record FEditBuffer;
    int FEditIndex = -1;  // store index being edited, -1 when inserting
    Record *FCalcRecord = nullptr;
    int FReadRecord = -1;  // store index forced by SetCurrentRecordForSave

    QString FIndexName;
    QString FIndexFieldNames;
    TIndexOptions FAdHocOptions = 0;
    bool FFiltered = false;
    bool FRangeActive = false;
    QVariantList FRangeStart, FRangeEnd;
    TnbmtMemTable *FMaster = nullptr;
    QMetaObject::Connection FMasterConnection;
    QStringList FMasterFields, FDetailFields;
    bool FMasterLinkActive = true;

    int FDisableCount = 0;
    bool FPendingReset = false;
    bool FSaving = false;
    bool FLoading = false;
    std::recursive_mutex FLock;
};

// Storage flags of the CSV format (each published property is a set of some of them).
enum TnbmtStorageFlag : quint32 {
    sfSaveData = 1u << 0,
    sfLoadData = 1u << 1,
    sfSaveCalculated = 1u << 2,
    sfLoadCalculated = 1u << 3,
    sfSaveLookup = 1u << 4,
    sfLoadLookup = 1u << 5,
    sfSaveNonVisible = 1u << 6,
    sfLoadNonVisible = 1u << 7,
    sfSaveBlobs = 1u << 8,
    sfLoadBlobs = 1u << 9,
    sfSaveDef = 1u << 10,
    sfLoadDef = 1u << 11,
    sfSaveIndexDef = 1u << 12,
    sfLoadIndexDef = 1u << 13,
    sfSavePlaceholders = 1u << 14,
    sfSaveFiltered = 1u << 15,
    sfSaveIgnoreRange = 1u << 16,
    sfSaveIgnoreMasterDetail = 1u << 17,
    sfSaveDeltas = 1u << 18,
    sfLoadDeltas = 1u << 19,
    sfSaveDontFilterDeltas = 1u << 20,
    sfSaveAppend = 1u << 21,
    sfSaveInsert = 1u << 22,
    sfSaveFieldKind = 1u << 23,
    sfLoadFieldKind = 1u << 24,
    sfLoadFromStart = 1u << 25,
    sfSaveLocalFormat = 1u << 26,
    sfLoadLocalFormat = 1u << 27,
    sfSaveNoHeader = 1u << 28,
    sfLoadNoHeader = 1u << 29,
    sfSaveQuoteOnlyStrings = 1u << 30,
};
using TnbmtStorageFlags = quint32;

// The CSV table-file format.
class TnbmtMemTableCSVStreamFormat : public QObject
{
    Q_OBJECT
public:
    explicit TnbmtMemTableCSVStreamFormat(QObject *owner = nullptr);
    ~TnbmtMemTableCSVStreamFormat() override;

    QChar CSVQuote = QLatin1Char('"');  // QChar() = no quoting
    QChar CSVFieldDelimiter() const { return FFieldDelimiter; }
    void SetCSVFieldDelimiter(QChar c);           // character 0 is ignored
    QChar CSVRecordDelimiter = QLatin1Char(',');  // QChar() = none
    QString CSVTrueString = QStringLiteral("True");
    QString CSVFalseString = QStringLiteral("False");
    // A quoted value left open at the end of its line fails the load (ECSVUnclosedQuote) instead of
    // losing the rest of its line. With QuotedLineBreaks, so does one left open at the end of the file
    // or past the longest record, and a closing quote on a later line than its opening one followed by
    // anything but the delimiter or the end of the record (the mark of a quote left open before it);
    // on the same line, such text fails it with ECSVTextAfterQuote. A NUL fails it too: inside a
    // quoted value with ECSVNulInQuotedValue, elsewhere with ECSVNulOutsideQuotes.
    bool RefuseUnclosedQuotes = false;
    // A line break inside a quoted value belongs to the value (as spreadsheets write a cell of two
    // lines) instead of ending the record; the record's line is the one it starts on.
    bool QuotedLineBreaks = false;
    // A file with valid UTF-8 beyond ASCII on some lines and bytes that cannot be UTF-8 on others
    // fails the load (ECSVMixedEncoding) instead of being read whole in the code page.
    bool RefuseMixedEncodings = false;
    // A first line "sep=;" (the line that names the field delimiter to spreadsheets) is skipped; the
    // delimiter itself is the caller's to set.
    bool SkipSeparatorLine = false;
    // Whether a line is such a "sep=" line: "sep=" and one character, perhaps quoted, perhaps followed
    // by the empty cells a spreadsheet adds; the character in `delimiter` when it is.
    static bool IsSeparatorLine(const QString &line, QChar *delimiter = nullptr);

    TnbmtStorageFlags sfLocalFormat = 0;
    TnbmtStorageFlags sfQuoteOnlyStrings = 0;
    TnbmtStorageFlags sfNoHeader = 0;
    TnbmtStorageFlags sfPlaceHolders = 0;
    TnbmtStorageFlags sfData = sfSaveData | sfLoadData;
    TnbmtStorageFlags sfCalculated = 0;
    TnbmtStorageFlags sfLookup = 0;
    TnbmtStorageFlags sfNonVisible = sfSaveNonVisible | sfLoadNonVisible;
    TnbmtStorageFlags sfBlobs = sfSaveBlobs | sfLoadBlobs;
    TnbmtStorageFlags sfDef = sfSaveDef | sfLoadDef;
    TnbmtStorageFlags sfIndexDef = sfSaveIndexDef | sfLoadIndexDef;
    TnbmtStorageFlags sfFiltered = sfSaveFiltered;
    TnbmtStorageFlags sfIgnoreRange = sfSaveIgnoreRange;
    TnbmtStorageFlags sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
    TnbmtStorageFlags sfDeltas = 0;
    TnbmtStorageFlags sfDontFilterDeltas = 0;
    TnbmtStorageFlags sfAppend = 0;
    TnbmtStorageFlags sfFieldKind = sfSaveFieldKind;
    TnbmtStorageFlags sfFromStart = sfLoadFromStart;

    // "3.00"; assigning is ignored.
    virtual QString Version() const { return QStringLiteral("3.00"); }
    void SetVersion(const QString &) {}

    using TNotify = std::function<void(TnbmtMemTableCSVStreamFormat *Sender)>;
    using TFormatField =
        std::function<void(TnbmtMemTableCSVStreamFormat *Sender, TField *Field, bool &Null, QString &Data)>;
    using TCompress = std::function<void(TnbmtMemTable *DataSet, QIODevice *From, QIODevice *To)>;
    TNotify OnBeforeSave, OnAfterSave, OnBeforeLoad, OnAfterLoad;
    TFormatField OnFormatSaveField, OnFormatLoadField;
    TCompress OnCompress, OnDeCompress;

    // The steps of a save and a load, run by the table.
    void SetStreams(TnbmtMemTable *table, QIODevice *stream);
    void ForgetStreams();
    virtual void SelectSaveFields();
    virtual void PrepareSave();
    virtual void WriteDefinitions();
    virtual void WriteRecords();
    virtual void SaveTable();
    virtual void FinishSave();
    virtual QStringList ReadColumnNames();
    virtual void SelectLoadFields(bool reading);
    virtual int MatchColumnToField(const QString &column);
    virtual void PrepareLoad();
    virtual void ReadDefinitions();
    virtual void ReadRecords();
    virtual void LoadTable();
    virtual void FinishLoad();
    virtual bool FillBuffer();
    virtual bool ReadLine();
    virtual bool ReadField(QString &text, bool &isNull);

    // While loading: the number (from 1) of the file line being read, counting every line break of the
    // file, blank lines included; 0 outside a load.
    int LineNumber() const;
    // Whether the load under way reads the file as UTF-8 (a byte-order mark, or bytes that are valid
    // UTF-8 and not plain ASCII) rather than in the code page.
    bool ReadingUtf8() const;
    // The fields the columns of the last load filled (a file's header may name only some of them).
    QStringList LoadedFieldNames() const { return FLoadedFieldNames; }
    // The column names the last load read from its header, and the header's line (0 without one).
    QStringList LoadedColumnNames() const { return FLoadedColumnNames; }
    int HeaderLineNumber() const { return FHeaderLine; }

    // The codings of text and byte values (exposed for tests).
    static QString Escape(const QString &text);
    static QString Unescape(const QString &text);
    static QString SixBitEncode(const QByteArray &bytes);
    static QByteArray SixBitDecode(const QString &text);  // EConvertError outside 32..95

private:
    struct State;
    QString Quoted(const QString &text) const;
    void WriteLine(const QString &line);
    // Writes out what WriteLine has gathered; a stream that takes less fails the save.
    void WritePending();
    void CountBreak(char c);
    QString FieldLine(TField *f) const;
    QString IndexLine(const TIndexDef &d) const;
    QString ValueText(TField *f, bool &quote, bool &isNull);
    void ApplyFieldLine(const QString &line);
    void ApplyIndexLine(const QString &line);

    QChar FFieldDelimiter = QLatin1Char(',');
    QStringList FLoadedFieldNames;
    QStringList FLoadedColumnNames;
    int FHeaderLine = 0;
    std::unique_ptr<State> S;
};
