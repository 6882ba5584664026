/*
 * Decodes camera RAW data through functions looked up by name in a separately loaded module, and
 * turns the developed 8-bit output into an ARGB32 picture. rawApi binds the function table once,
 * on the first call, and every later call shares that static table. decodeRaw must call the
 * functions in a set order: create a handle, open the data, read the sizes, then develop. Each
 * failing step becomes an ImagingError, and the handle is freed on every path out.
 */
#include "platform/imaging/detail/Codecs.h"

#include "base/Folders.h"
#include "base/LateLibrary.h"
#include "platform/imaging/modules/RawModule.h"

#include <memory>

namespace qzl::imaging::detail {
namespace {

// LibRaw lives in a module of ours (libqzlraw.so beside the program), opened at the first RAW file.
struct RawApi
{
    decltype(&qzlRawNew) create = nullptr;
    decltype(&qzlRawFree) free = nullptr;
    decltype(&qzlRawOpen) open = nullptr;
    decltype(&qzlRawSizes) sizes = nullptr;
    decltype(&qzlRawDevelop) develop = nullptr;
    decltype(&qzlRawFocalLength) focalLength = nullptr;
    decltype(&qzlRawMessage) message = nullptr;
    decltype(&qzlRawNotSupported) notSupported = nullptr;
};

// The static LateLibrary is built and bound once. The lambda given to require turns the reason
// require reports into a thrown ImagingError, so the caller gets back only a usable table.
const RawApi &rawApi()
{
    static LateLibrary<RawApi> module(programPath(QLatin1String(kQzlRawModule)),
                                      [](SymbolBinder &bind, RawApi &api) {
                                          bind("qzlRawNew", api.create);
                                          bind("qzlRawFree", api.free);
                                          bind("qzlRawOpen", api.open);
                                          bind("qzlRawSizes", api.sizes);
                                          bind("qzlRawDevelop", api.develop);
                                          bind("qzlRawFocalLength", api.focalLength);
                                          bind("qzlRawMessage", api.message);
                                          bind("qzlRawNotSupported", api.notSupported);
                                      });
    return module.require([](const QString &why) { throw ImagingError(why); });
}

}  // namespace

Picture decodeRaw(const QByteArray &data)
{
    const RawApi &api = rawApi();
    // api.free is the deleter, so the handle is released on each throw below as well as on return.
    std::unique_ptr<QzlRaw, decltype(api.free)> raw(api.create(), api.free);
    if (!raw)
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    // A DNG is a valid file whatever LibRaw makes of it (a coding it lacks, say): one it cannot decode
    // is not supported, where another RAW name on data LibRaw does not know may be anything.
    const bool dng = isDng(data);
    // Builds the error without throwing it. notSupported decides from the code and the DNG flag
    // whether the error is NotSupported or Failed.
    auto failed = [&api, dng](int rc) {
        const bool unsupported = api.notSupported(rc, dng ? 1 : 0);
        return ImagingError(QString::fromLatin1(api.message(rc)),
                            unsupported ? ImagingError::NotSupported : ImagingError::Failed);
    };
    int rc = api.open(raw.get(), data.constData(), size_t(data.size()));
    if (rc != 0)
        throw failed(rc);
    // Both pairs of sizes must pass sizeAllowed, and this check comes before develop. The message
    // names only the first pair.
    int sizes[4] = {};
    api.sizes(raw.get(), sizes);
    if (!sizeAllowed(sizes[0], sizes[1]) || !sizeAllowed(sizes[2], sizes[3]))
        throw ImagingError(
            QStringLiteral("picture size %1 x %2 is beyond the limit").arg(sizes[0]).arg(sizes[1]),
            ImagingError::TooLarge);
    QzlRawImage mem{};
    if ((rc = api.develop(raw.get(), &mem)) != 0)
        throw failed(rc);
    // Only 8-bit output with one or three samples is accepted. The loop below reads exactly
    // mem.width × colours bytes a row.
    if (!mem.bitmap || mem.bits != 8 || (mem.colors != 3 && mem.colors != 1))
        throw ImagingError(QStringLiteral("unsupported RAW output"));
    Picture pic;
    pic.image = QImage(mem.width, mem.height, QImage::Format_ARGB32);
    if (pic.image.isNull())
        throw ImagingError(QStringLiteral("out of memory"), ImagingError::OutOfMemory);
    const int nc = mem.colors;
    for (int y = 0; y < mem.height; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(pic.image.scanLine(y));
        // Rows follow each other with no padding. The size_t keeps the offset from overflowing
        // int. For example, width 6000 with 3 colours puts row 10 at byte 180000.
        const unsigned char *in = mem.data + size_t(y) * mem.width * nc;
        for (int x = 0; x < mem.width; ++x, in += nc)
            out[x] = nc == 3 ? qRgb(in[0], in[1], in[2]) : qRgb(in[0], in[0], in[0]);
    }
    pic.io.samplesPerPixel = nc;
    pic.io.bitsPerSample = 8;
    pic.io.focalLength = api.focalLength(raw.get());
    return pic;
}

}  // namespace qzl::imaging::detail
