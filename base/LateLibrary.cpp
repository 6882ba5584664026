#include "base/LateLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace qzl {

void *SymbolBinder::address(const char *name)
{
    if (!m_error.isEmpty())
        return nullptr;
    ::dlerror();
    void *p = ::dlsym(m_handle, name);
    if (!p) {
        const char *why = ::dlerror();
        m_error = QStringLiteral("%1 not found in %2").arg(QLatin1String(name), m_file);
        if (why)
            m_error += QStringLiteral(": ") + QString::fromLocal8Bit(why);
    }
    return p;
}

bool LateLibraryBase::load(const std::function<void(SymbolBinder &)> &bind, QString *error)
{
    std::call_once(m_once, [&] {
        // RTLD_LOCAL: the library's symbols stay its own and cannot stand in for anyone else's.
        void *handle = ::dlopen(QFile::encodeName(m_file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = ::dlerror();
            m_error = QStringLiteral("Cannot load %1: %2")
                          .arg(m_file, why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown error"));
            return;
        }
        SymbolBinder binder(handle, m_file);
        bind(binder);
        // Never closed, also when a symbol is missing: the answer is given once for the process, and
        // what the library set up (threads, exit handlers) stays valid to its end.
        m_error = binder.m_error;
        m_ok = m_error.isEmpty();
    });
    if (!m_ok && error)
        *error = m_error;
    return m_ok;
}

}  // namespace qzl
