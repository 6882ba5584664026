/*
 * Wraps the three C functions of the AutoPlay library. Each call loads the library from the given
 * folder, looks up one symbol, copies its texts into fixed UTF-16 buffers and calls it. The
 * library is unloaded when the Library object goes out of scope. A nonzero return code becomes the
 * errno text; a missing library or symbol becomes the loader's own message.
 */
#include "platform/autoplay/AutoplayLoader.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>
#include <dlfcn.h>

namespace qzl::autoplay {
namespace {

using RegisterFn = int32_t (*)(const char16_t *, const char16_t *, int32_t *);
using UnregisterFn = int32_t (*)(const char16_t *, int32_t *);
using RegisteredFn = int32_t (*)(const char16_t *, char16_t *, int32_t, int32_t *);

// A 512-unit buffer: at most 511 units and the terminating NUL.
struct Buffer
{
    // Zero-filled, so copying at most 511 units always leaves a NUL behind them.
    char16_t units[512] = {};
    explicit Buffer(const QString &text)
    {
        const qsizetype n = std::min<qsizetype>(text.size(), 511);
        std::memcpy(units, text.utf16(), size_t(n) * sizeof(char16_t));
    }
};

class Library
{
public:
    explicit Library(const QString &folder)
        : m_path(folder + QLatin1Char('/') + QLatin1String(kLibraryName))
    {
        // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps them out of the global
        // symbol table.
        m_handle = ::dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            m_error = QStringLiteral("Cannot load %1: %2").arg(m_path, QString::fromLocal8Bit(::dlerror()));
    }
    ~Library()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    // Null when the library did not load, in which case the load error is kept, or when the name
    // is missing.
    void *symbol(const char *name)
    {
        if (!m_handle)
            return nullptr;
        void *s = ::dlsym(m_handle, name);
        if (!s)
            m_error = QStringLiteral("%1 not found in %2").arg(QLatin1String(name), m_path);
        return s;
    }
    QString error() const { return m_error; }

private:
    QString m_path;
    void *m_handle = nullptr;
    QString m_error;
};

CallResult outcome(int32_t code)
{
    if (code == 0)
        return {true, QString()};
    return {false, QString::fromLocal8Bit(std::strerror(code))};
}

}  // namespace

CallResult registerApp(const QString &libraryFolder, const QString &appTitle, const QString &exePath)
{
    Library lib(libraryFolder);
    auto fn = reinterpret_cast<RegisterFn>(lib.symbol("register_app"));
    if (!fn)
        return {false, lib.error()};
    Buffer title(appTitle), path(exePath);
    // The library also stores its code here; only the return value is read.
    int32_t result = 0;
    return outcome(fn(title.units, path.units, &result));
}

CallResult unregisterApp(const QString &libraryFolder, const QString &appTitle)
{
    Library lib(libraryFolder);
    auto fn = reinterpret_cast<UnregisterFn>(lib.symbol("unregister_app"));
    if (!fn)
        return {false, lib.error()};
    Buffer title(appTitle);
    int32_t result = 0;
    return outcome(fn(title.units, &result));
}

Registration registeredApp(const QString &libraryFolder, const QString &appTitle)
{
    Library lib(libraryFolder);
    auto fn = reinterpret_cast<RegisteredFn>(lib.symbol("registered_app"));
    if (!fn)
        return {false, false, QString(), lib.error()};
    Buffer title(appTitle);
    // 4097 zero units: room for 4096 units and the NUL that the library writes.
    std::vector<char16_t> path(4097);
    int32_t result = 0;
    const int32_t code = fn(title.units, path.data(), int32_t(path.size()), &result);
    // ENOENT means there is no entry for this title, which is an answer rather than a failure.
    if (code == ENOENT)
        return {true, false, QString(), QString()};
    if (code != 0)
        return {false, false, QString(), QString::fromLocal8Bit(std::strerror(code))};
    return {true, true, QString::fromUtf16(path.data()), QString()};
}

}  // namespace qzl::autoplay
