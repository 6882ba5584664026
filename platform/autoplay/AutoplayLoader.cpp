#include "platform/autoplay/AutoplayLoader.h"

#include <QFile>

#include <cstring>
#include <dlfcn.h>

namespace qzl::autoplay {
namespace {

using RegisterFn = int32_t (*)(const char16_t *, const char16_t *, int32_t *);
using UnregisterFn = int32_t (*)(const char16_t *, int32_t *);

// A 512-unit buffer: at most 511 units and the terminating NUL.
struct Buffer
{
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
        m_handle = ::dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            m_error = QStringLiteral("Cannot load %1: %2").arg(m_path, QString::fromLocal8Bit(::dlerror()));
    }
    ~Library()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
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

}  // namespace qzl::autoplay
