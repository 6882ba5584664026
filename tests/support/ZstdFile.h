#pragma once
// A zstd-compressed fixture read whole (the program that uses it links libzstd).
#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QString>

#include <zstd.h>

namespace qzl::test {

// The file's content unpacked; empty when it is not one whole zstd frame of known size.
inline QByteArray readZstdFile(const QString &compressed)
{
    const QByteArray packed = readFile(compressed);
    const unsigned long long size = ZSTD_getFrameContentSize(packed.constData(), size_t(packed.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        return {};
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const size_t n = ZSTD_decompress(out.data(), size_t(out.size()), packed.constData(), size_t(packed.size()));
    return ZSTD_isError(n) || n != size ? QByteArray() : out;
}

} // namespace qzl::test
