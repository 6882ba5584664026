#pragma once
// Zip archives made for the tests: minizip's writer for plain, damaged and hostile archives, and the
// `zip` tool (an independent encoder) for encrypted ones.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzl::test {

struct ZipEntry
{
    std::string name;  // stored as given (bytes)
    std::string data;
    bool deflate = true;
    std::optional<uint32_t> crc;           // stated CRC when not the real one
    std::optional<uint64_t> declaredSize;  // stated size when not the real one
    uint16_t madeBy = 0x0314;              // Unix, version 2.0
    uint32_t externalAttr = 0100644u << 16;
    uint16_t flags = 0;  // extra general-purpose flags (e.g. bit 11)
    int year = 2020, month = 6, day = 15, hour = 12, minute = 30, second = 10;
};

// Writes the archive with the given entries and global comment; returns its path.
QString makeZip(const QString &path, const std::vector<ZipEntry> &entries, const std::string &comment = {});

// An archive of empty stored entries with the given names, written byte by byte (fast for tens of
// thousands of entries). Like minizip, it writes no zip64 record: past 65535 entries the end record's
// counts say 0xFFFF.
QString makeEmptyEntriesZip(const QString &path, const std::vector<std::string> &names);

// Entries made by `zip -P password` (deflated unless `stored`), named by their file names.
// `viaPipe` writes the archive through a pipe, so that every entry carries a data descriptor.
QString makeEncryptedZip(const QString &path, const QString &password,
                         const std::vector<std::pair<std::string, std::string>> &files, bool stored = false,
                         bool viaPipe = false);

// An archive made by the `zip` tool with the given options, from files named by their names.
QString makeZipWithTool(const QString &path, const QStringList &options,
                        const std::vector<std::pair<std::string, std::string>> &files, bool viaPipe = false);

// Replaces the compression method of every entry (local and central headers).
void patchMethod(const QString &path, uint16_t method);

// Data that deflates well but is not trivial.
std::string sampleData(size_t size, unsigned seed = 1);

// The local time of a DOS date/time as minizip would store it.
int64_t entryTime(const ZipEntry &e);

// Names of the files and folders below `dir` (recursively, relative, "/"-separated, sorted; symlinks
// listed, not followed).
QStringList listTree(const QString &dir);

}  // namespace qzl::test
