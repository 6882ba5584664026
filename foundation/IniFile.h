#pragma once
// Ini files with the semantics of the Windows profile functions, for qzl.ini and every other file
// the program keeps in that form:
//  - section and key names are compared ignoring case, with surrounding blanks trimmed;
//  - a value has its surrounding blanks trimmed and one pair of matching surrounding quotes stripped;
//  - writing a key replaces its line in place; a new key is appended to the end of its section and a
//    new section to the end of the file; every other line, comments included, is kept;
//  - text is UTF-8; every change is written to a temporary file that replaces the old one when complete.
#include <QString>
#include <QStringList>

#include <memory>

namespace qzl {

class IniFile
{
public:
    explicit IniFile(const QString &fileName);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString fileName() const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // readInteger(...) != 0.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    // A number in the C locale; anything else gives the default.
    double readFloat(const QString &section, const QString &key, double defaultValue) const;

    // Writes return false when the file could not be written; the old file is then unchanged. A
    // section, key or value with a line break, or a blank key or one containing "=", is refused the
    // same way: written, it would read back as other keys or sections.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);  // "1" or "0"
    bool writeFloat(const QString &section, const QString &key, double value);
    // Why the last write that could not be written failed ("No space left on device"); empty after a
    // refused text, which is no file error.
    QString errorString() const;

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList readSection(const QString &section) const;         // key names, in file order
    QStringList readSections() const;                              // section names, in file order
    QStringList readSectionValues(const QString &section) const;   // "key=value" lines
    bool eraseSection(const QString &section);
    bool deleteKey(const QString &section, const QString &key);

    // Re-reads the file (another writer may have changed it).
    void reload();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qzl
