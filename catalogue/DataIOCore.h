#pragma once
// The logic of the model data import and export (TFDataIO), apart from its widgets: the data table in
// the CSV layout, the export of every model with its descriptions, details, mask, picture and
// classification, reading the import file, and merging its rows into the catalogue through the models
// editor's own datasets, so that the editor's posting rules apply; a run is one transaction of its own,
// committed at its end.
#include "catalogue/ModelsEditorCore.h"
#include "catalogue/PictureMoves.h"
#include "foundation/nbMemTable.h"
#include "platform/data/Query.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qzl::catalogue {

class TFMainQZK;

// The texts of the data import (ids 22100-22149); registerModelsStrings registers them too.
void registerDataIOStrings();

enum DataIOStringId {
    rsIoLineModel = 22100,
    rsIoLine,
    rsIoUnclosedQuote,
    rsIoNoLanguage,
    rsIoUnknownLanguage,
    rsIoNotANumber,
    rsIoCodeTooLong,
    rsIoAdded,
    rsIoUpdated,
    rsIoSkipped,
    rsIoCut,
    rsIoPicturesRefused,
    rsIoSkippedDetails,
    rsIoCutDetails,
    rsIoPicturesRefusedDetails,
    rsIoCancelled,
    rsIoFile,
    rsIoChooseFile,
    rsIoCancel,
    rsIoFileFilter,
    rsIoFileChanged,
    rsIoNulInValue,
    rsIoNoModelColumn = 22130,
    rsIoMixedEncoding,
    rsIoEscapes,
    rsIoEscapesDetails,
    rsIoDisagree,
    rsIoDisagreeItem,
    rsIoDisagreeLine,
    rsIoTextAfterQuote,
    rsIoNulInLine,
};

// An error of the import naming the file's line (and the model): the text the user reads.
class DataIOError : public std::runtime_error
{
public:
    explicit DataIOError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

class DataIOCore
{
public:
    struct Environment
    {
        std::function<void(bool busy)> setBusy;            // the hourglass
        std::function<void(const QString &)> warningOk;    // warning, OK only
        std::function<void(const QString &path)> openFile; // the system's program for the file
        // The progress bar: shown with a maximum, moved, hidden (visible false).
        std::function<void(bool visible, int position, int maximum)> progress;
        // The end of an import: a short text and the long lists behind it (lines, pictures).
        std::function<void(const QString &text, const QString &details)> summary;
        // Lets the window's events through during an import; then `cancelled` is asked.
        std::function<void()> processEvents;
        std::function<bool()> cancelled;
        // Called once every row is in, just before the run is committed.
        std::function<void()> committing;
        // The hidden models editor of an import asks nothing; tests may still record.
        ModelsEditorCore::Environment models;
    };

    DataIOCore(TFMainQZK &main, Environment environment);
    ~DataIOCore();
    DataIOCore(const DataIOCore &) = delete;
    DataIOCore &operator=(const DataIOCore &) = delete;

    TnbmtMemTable nbmtMemTableIO;
    TnbmtMemTableCSVStreamFormat nbmtMemTableCSVStreamFormatIO;
    data::Query IBQueryIO;
    QString DataFile;

    // DataFile := the data folder's "IO" folder (created when missing) + `name`; a name that tries to
    // leave the folder is reduced to its last component.
    void SetDataFile(const QString &name);
    // Writes every model to "models-export.csv" and hands the file to the system's program for it.
    void ExportModels();
    // The file "&Read File" reads: ImportFile when one was chosen, else "models-import.csv" of the
    // data folder's "IO" folder.
    QString ImportFileName() const;
    // Another file than the one read empties the data table: "&Import Data" waits until the chosen
    // file is read, instead of importing the rows of the file read before.
    void SetImportFile(const QString &path);
    // "&Read File": loads the import file; false (after the warning) when there is none. A file that
    // cannot be read raises DataIOError naming the line, and the table keeps what it held.
    bool ReadFile();
    // What an import did.
    struct Outcome
    {
        bool cancelled = false;
        int added = 0, updated = 0;
        QList<int> skippedLines;     // rows without a model code
        QStringList cutTexts;        // "line: column"
        QStringList refusedPictures; // "model: path"
        QList<int> escapeLines;      // rows of a file not exported here whose %-sequences were read
    };
    // "&Import Data": merges every row of the data table into the catalogue, all rows or none, whatever
    // is committed elsewhere meanwhile. An error raises DataIOError naming the row's line and model (and
    // the engine's error when taking the run back failed too); a cancelled import (env.cancelled)
    // stores nothing either.
    Outcome ImportModels();
    // The summary shown at the end of an import.
    static QString SummaryText(const Outcome &outcome);
    static QString SummaryDetails(const Outcome &outcome);
    // The timer's rule for "&Import Data".
    bool ImportEnabled() const { return nbmtMemTableIO.Active() && !nbmtMemTableIO.IsEmpty(); }

    // The rows of a file the data table keeps (the grid shows them); a longer file is merged by reading
    // it again. 0: all rows.
    int KeptRows = 10000;
    // "&Read File" returns false without a word when Cancel (env.cancelled) is pressed while it reads:
    // the table keeps what it held.

    // Test seam: the hidden editors' picture moves of the run (for ending a process at a moment).
    std::function<void(PictureMoves &)> configureMoves;

private:
    struct Import;
    // Where a record of the data table came from, when it was read from a file.
    struct Source
    {
        int line = 0;
        QStringList cut; // columns whose text was longer than the column
    };
    QString lineText(int line, const QString &model, const QString &message) const;
    struct ReadCancelled
    {
    };
    // A value that an export repeats on every row of its model: the model's barcode, mask, picture,
    // family, group and subgroup; a description on the row of each of its details; a detail on the row
    // of each of its descriptions. The rows of a file with the export's columns gave it `first` and,
    // where they disagree (one row edited, its twins not), the other values, each with the first line
    // that gave it.
    struct Repeated
    {
        QVariant first;
        int firstLine = 0;
        QList<QPair<QVariant, int>> others;
    };
    // Keyed by the model's code, the kind ("M" model, "D" description, "S" detail), the language or
    // the detail kind, and the column.
    static QString repeatedKey(const QString &code, char kind, const QString &of, const QString &column);
    void noteRepeated(const TnbmtMemTable &row, int line);
    // An export whose rows of one model give such a value different values (one row edited, its twins
    // not) cannot say which is meant: DataIOError naming the lines of each value.
    void checkRepeatedAgree() const;
    // A file without a MODEL column is not read (a wrong delimiter, a title row, no header at all).
    void checkColumns();

    TFMainQZK &m_main;
    Environment m_env;
    QString m_importFile;
    std::vector<Source> m_sources;
    // The columns of the file the table holds; empty when it holds rows of every column.
    QStringList m_fileColumns;
    // The file last read: its rows, whether the table holds only the first of them, and what it was
    // when read (an import refuses a file changed since).
    bool m_reading = false, m_partial = false;
    int m_rowsRead = 0;
    QString m_readFile;
    qint64 m_readSize = 0;
    QDateTime m_readTime;
    QChar m_readDelimiter = QLatin1Char(',');
    // Whether the file read has every column of the export, in any order: then it is an export, edited
    // or not, and its rows of one model are one model's values repeated.
    bool m_exportLayout = false, m_columnsChecked = false;
    QHash<QString, Repeated> m_repeated; // while a file is read
    // Rows of a file of another layout whose texts held %-sequences read as the export's escapes.
    QList<int> m_escapeLines;
    // The record being read.
    struct Loading
    {
        int line = 0;
        QString model, field, text;
        QStringList cut;
    } m_loading;
};

} // namespace qzl::catalogue
