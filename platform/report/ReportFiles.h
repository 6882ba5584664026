#pragma once
// Writing the files the report layer makes (PDF, page pictures, report files) so that a failure never
// costs the user the file that was there: each file is written under a temporary name beside its
// final one, every write is checked, the data is flushed and synced to the disk, and only then is it
// renamed over the old file.
#include "platform/report/ReportObjects.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace qzl::report {

// Why a file could not be written, in terms a message to the user can name.
enum class WriteFailure {
    DiskFull,      // no room left on the disk (or over the user's quota)
    FileTooLarge,  // larger than the disk or the process may hold
    AccessDenied,  // no right to write there, or a read-only disk
    FolderMissing, // the folder does not exist
    Other,
};

// The failure of one file. what() is a technical English line for the debug log.
class FileWriteError : public ReportError
{
public:
    FileWriteError(const QString &path, WriteFailure failure, const QString &detail);
    const QString &path() const { return path_; }
    WriteFailure failure() const { return failure_; }
    // The system's own words for it ("No space left on device").
    const QString &detail() const { return detail_; }

private:
    QString path_;
    WriteFailure failure_;
    QString detail_;
};

// The failure an errno value stands for.
WriteFailure writeFailureOf(int error);

// Writes the content of a file. False means the content itself could not be made (an encoder
// refused); write errors of the device are found by the writer either way.
using ContentWriter = std::function<bool(QIODevice &device)>;

// Files written together: each one is complete on the disk under a temporary name before any of
// them replaces its old file, so a failure part-way leaves every old file as it was.
class FileSetWriter
{
public:
    FileSetWriter();
    ~FileSetWriter();  // removes the temporary files not committed
    FileSetWriter(const FileSetWriter &) = delete;
    FileSetWriter &operator=(const FileSetWriter &) = delete;

    // Writes one file under its temporary name. Throws FileWriteError.
    void add(const QString &path, const ContentWriter &write);
    // Puts every file in place of its old one. Throws FileWriteError.
    void commit();

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// One file written that way. Throws FileWriteError.
void writeFileSafely(const QString &path, const ContentWriter &write);

}  // namespace qzl::report
