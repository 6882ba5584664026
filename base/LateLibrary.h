#pragma once
// Libraries that the program needs only for some commands (downloads, printing, RAW pictures, EXIF)
// are opened when first used instead of at start-up, where each one's dependencies would cost their
// share of the time to the main window. A table of the library's functions is filled once for the
// process; a missing library or symbol is an error text, never a crash.
//
//     struct CurlApi { decltype(&curl_easy_init) easy_init = nullptr; ... };
//     const CurlApi *curl(QString *error)
//     {
//         static qzl::LateLibrary<CurlApi> library("libcurl.so.4", [](qzl::SymbolBinder &bind, CurlApi &a) {
//             bind("curl_easy_init", a.easy_init);
//         });
//         return library.get(error);
//     }
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <type_traits>

namespace qzl {

// Resolves symbols of one opened library into a table; the first missing one is kept as the error.
class SymbolBinder
{
public:
    template <class Fn>
    void operator()(const char *name, Fn *&slot)
    {
        static_assert(std::is_function_v<Fn>, "a table entry is a pointer to a function");
        slot = reinterpret_cast<Fn *>(address(name));
    }

private:
    friend class LateLibraryBase;
    SymbolBinder(void *handle, const QString &file) : m_handle(handle), m_file(file) {}
    void *address(const char *name);

    void *m_handle;
    const QString &m_file;
    QString m_error;
};

// The part of LateLibrary that does not depend on the table.
class LateLibraryBase
{
public:
    // `file`: a versioned soname ("libcups.so.2"), found where the loader finds system libraries, or an
    // absolute path (one of our own modules in the program folder: programPath()).
    explicit LateLibraryBase(QString file) : m_file(std::move(file)) {}
    LateLibraryBase(const LateLibraryBase &) = delete;
    LateLibraryBase &operator=(const LateLibraryBase &) = delete;

    const QString &file() const { return m_file; }

protected:
    // Opens the library and runs `bind` once for the process, whichever thread comes first; the
    // others wait for it. True when the library and every symbol were found, else `error` says why.
    bool load(const std::function<void(SymbolBinder &)> &bind, QString *error);

private:
    QString m_file;
    std::once_flag m_once;
    bool m_ok = false;
    QString m_error;
};

// `Api`: a struct of function pointers (types from the library's own header: decltype(&function)).
// The library stays loaded to the end of the process.
template <class Api>
class LateLibrary : public LateLibraryBase
{
public:
    using Bind = void (*)(SymbolBinder &, Api &);

    LateLibrary(QString file, Bind bind) : LateLibraryBase(std::move(file)), m_bind(bind) {}

    // The table; null when the library or one of its symbols is missing, and then `error` (when given)
    // names the library and says why.
    const Api *get(QString *error = nullptr)
    {
        return load([this](SymbolBinder &binder) { m_bind(binder, m_api); }, error) ? &m_api : nullptr;
    }

    // The table, or `fail` called with the reason when it cannot be had; `fail` throws.
    template <class Fail>
    const Api &require(Fail &&fail)
    {
        QString why;
        const Api *api = get(&why);
        if (!api) {
            fail(why);
            std::terminate();  // `fail` must not return
        }
        return *api;
    }

private:
    Bind m_bind;
    Api m_api{};
};

}  // namespace qzl
