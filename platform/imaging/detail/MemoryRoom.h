#pragma once
// How much more memory this process may take before the system refuses it (an address-space limit)
// or ends it (a cgroup's memory limit, the machine's memory running out), and the pixels a picture
// decodes to, read from its header alone: what a picture must fit before it is decoded.
#include "platform/imaging/PictureIO.h"

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

namespace qzl::imaging::detail {

// Bytes; -1 when no bound can be read. The least of: the machine's available memory with its free
// swap (MemAvailable, SwapFree), the room under the memory limit of this process's cgroup and of each
// cgroup above it (its use less the file cache it would give back first), and the room under the
// address-space limit (RLIMIT_AS).
qint64 memoryRoom();

// The size of the picture in `data` as its header gives it, read here without allocating anything (a
// header may lie): JPEG (the first frame), PNG, TIFF (the first directory), BMP and GIF (the screen).
// An empty size for other formats or when the header does not say; the decoder then finds out.
QSize headerSize(const QByteArray &data, PictureFormat format);

} // namespace qzl::imaging::detail
