#pragma once
// The logic of the model data import and export (TFDataIO), apart from its widgets: the data table in
// the CSV layout, the export of every model with its descriptions, details, mask, picture and
// classification, reading the import file, and merging its rows into the catalogue through the models
// editor's own datasets, so that the editor's posting rules and commits apply.
#include "catalogue/ModelsEditorCore.h"
#include "foundation/nbMemTable.h"
#include "platform/data/Query.h"

#include <QString>

#include <functional>
#include <memory>

namespace qzl::catalogue {

class TFMainQZK;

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
    // "&Read File": loads "models-import.csv"; false (after the warning) when there is none.
    bool ReadFile();
    // "&Import Data": merges every row of the data table into the catalogue.
    void ImportModels();
    // The timer's rule for "&Import Data".
    bool ImportEnabled() const { return nbmtMemTableIO.Active() && !nbmtMemTableIO.IsEmpty(); }

private:
    struct Import;

    TFMainQZK &m_main;
    Environment m_env;
};

} // namespace qzl::catalogue
