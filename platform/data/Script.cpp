/*
 * Splits the text with splitScript and runs each statement on the attachment in the database's
 * current transaction, starting it if needed. The first engine failure becomes the library's Error
 * and ends the loop.
 */
#include "platform/data/Script.h"

#include "platform/data/detail/Fb.h"

using namespace Firebird;

namespace qzl::data {

void Script::execute()
{
    detail::DatabaseImpl *d = m_db.impl();
    for (const QString &statement : splitScript(m_text)) {
        detail::Status st;
        try {
            const QByteArray bytes = detail::toBytes(statement);
            // No input or output messages are passed, so statements cannot carry bound values.
            d->att()->execute(&st, detail::DatabaseImpl::activeTransaction(m_db.transaction()),
                              unsigned(bytes.size()), bytes.constData(), 3, nullptr, nullptr, nullptr,
                              nullptr);
        } catch (const FbException &e) {
            detail::throwError(e);
        }
    }
}

}  // namespace qzl::data
