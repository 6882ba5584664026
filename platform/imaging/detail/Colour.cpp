#include "platform/imaging/detail/Codecs.h"

#include "base/DebugLog.h"
#include "base/LateLibrary.h"
#include "platform/imaging/detail/Parallel.h"

#include <lcms2.h>

#include <array>

namespace qzl::imaging::detail {
namespace {

// lcms2 is opened when a picture first needs it (a CMYK file with its profile, a save that cannot carry
// the picture's profile), not at every start of the program.
struct LcmsApi
{
    decltype(&cmsOpenProfileFromMem) openProfile = nullptr;
    decltype(&cmsCreate_sRGBProfile) createSrgb = nullptr;
    decltype(&cmsCloseProfile) closeProfile = nullptr;
    decltype(&cmsCreateTransform) createTransform = nullptr;
    decltype(&cmsDeleteTransform) deleteTransform = nullptr;
    decltype(&cmsDoTransform) doTransform = nullptr;
    decltype(&cmsGetColorSpace) colourSpace = nullptr;
    decltype(&cmsSetLogErrorHandler) setErrorHandler = nullptr;
};

void quietLcms(cmsContext, cmsUInt32Number, const char *) {}

const LcmsApi &lcms()
{
    static LateLibrary<LcmsApi> library(QStringLiteral("liblcms2.so.2"), [](SymbolBinder &bind, LcmsApi &a) {
        bind("cmsOpenProfileFromMem", a.openProfile);
        bind("cmsCreate_sRGBProfile", a.createSrgb);
        bind("cmsCloseProfile", a.closeProfile);
        bind("cmsCreateTransform", a.createTransform);
        bind("cmsDeleteTransform", a.deleteTransform);
        bind("cmsDoTransform", a.doTransform);
        bind("cmsGetColorSpace", a.colourSpace);
        bind("cmsSetLogErrorHandler", a.setErrorHandler);
    });
    const LcmsApi &api = library.require([](const QString &why) { throw ImagingError(why); });
    static std::once_flag quiet;
    // The library would print its complaints about a profile; a failed transform is reported instead.
    std::call_once(quiet, [&api] { api.setErrorHandler(quietLcms); });
    return api;
}

// Qt's 0xAARRGGBB words as they lie in memory.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kArgbWords = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kArgbWords = TYPE_ARGB_8;
#endif

cmsUInt32Number formatOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Cmyk:
        return TYPE_CMYK_8;
    case PixelLayout::CmykInverted:
        return TYPE_CMYK_8_REV;
    case PixelLayout::ArgbWords:
        return kArgbWords;
    case PixelLayout::Grey:
        return TYPE_GRAY_8;
    }
    return kArgbWords;
}

} // namespace

// One transform for every row of a picture. lcms2's one-pixel cache would make it unsafe to share
// between threads; without it the rows may be converted in parallel.
struct ProfileTransform::Handle
{
    const LcmsApi *api = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ~Handle()
    {
        if (transform)
            api->deleteTransform(transform);
    }
};

ProfileTransform::ProfileTransform(const QByteArray &from, PixelLayout in, const QByteArray &to,
                                   PixelLayout out)
    : m_handle(std::make_shared<Handle>())
{
    const LcmsApi &api = lcms();
    m_handle->api = &api;
    auto open = [&api](const QByteArray &profile) {
        return profile.isEmpty() ? api.createSrgb()
                                 : api.openProfile(profile.constData(), cmsUInt32Number(profile.size()));
    };
    cmsHPROFILE source = open(from);
    cmsHPROFILE target = open(to);
    if (source && target)
        // Relative colorimetric without black point compensation, as Qt converts the picture shown in
        // the window and ImageMagick's -profile converts to a version 2 sRGB profile. (lcms2's own sRGB
        // is a version 4 profile, whose perceptual intent would also compensate the black point.)
        m_handle->transform = api.createTransform(source, formatOf(in), target, formatOf(out),
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (source)
        api.closeProfile(source);
    if (target)
        api.closeProfile(target);
    if (!m_handle->transform)
        throw ImagingError(QStringLiteral("the embedded colour profile cannot be used"));
}

void ProfileTransform::convert(const void *in, void *out, int pixels) const
{
    m_handle->api->doTransform(m_handle->transform, in, out, cmsUInt32Number(pixels));
}

std::array<uchar, 256> greyLevelsInSrgb(const QByteArray &greyProfile)
{
    const ProfileTransform t(greyProfile, PixelLayout::Grey, QByteArray(), PixelLayout::ArgbWords);
    std::array<uchar, 256> levels;
    std::array<QRgb, 256> shown{};
    for (int i = 0; i < 256; ++i)
        levels[size_t(i)] = uchar(i);
    t.convert(levels.data(), shown.data(), 256);
    std::array<uchar, 256> curve;
    for (int i = 0; i < 256; ++i)
        curve[size_t(i)] = uchar(qGreen(shown[size_t(i)]));
    return curve;
}

bool profileUsable(const QByteArray &profile, PixelLayout in)
{
    try {
        const ProfileTransform probe(profile, in, QByteArray(), PixelLayout::ArgbWords);
        return true;
    } catch (const ImagingError &e) {
        debugLog(QStringLiteral("Picture colour profile left out: %1").arg(e.detail()));
        return false;
    }
}

bool profileConvertsToSrgb(const QByteArray &profile)
{
    const QByteArray space = iccColourSpace(profile);
    return space == "RGB " || space == "GRAY";
}

QImage convertedToSrgb(const QImage &pixels, const QByteArray &profile)
{
    const QByteArray space = iccColourSpace(profile);
    if (pixels.isNull() || (space != "RGB " && space != "GRAY"))
        return pixels;
    QImage out = toArgb(pixels);
    uchar *bits = out.bits(); // a copy of its own, which Qt leaves null when it cannot have the memory
    if (!bits)
        throw ImagingError(QStringLiteral("out of memory to convert the colours"), ImagingError::OutOfMemory);
    const qsizetype stride = out.bytesPerLine();
    const int w = out.width();
    if (space == "GRAY") {
        // A grey profile describes one channel: each of red, green and blue goes through its curve
        // (exact for the grey pixels such a picture has; the alpha stays).
        const std::array<uchar, 256> curve = greyLevelsInSrgb(profile);
        parallelRows(out.height(), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                QRgb *p = reinterpret_cast<QRgb *>(bits + y * stride);
                for (int x = 0; x < w; ++x)
                    p[x] = qRgba(curve[size_t(qRed(p[x]))], curve[size_t(qGreen(p[x]))],
                                 curve[size_t(qBlue(p[x]))], qAlpha(p[x]));
            }
        });
        return out;
    }
    // In place: the alpha of each pixel is left as it is.
    const ProfileTransform t(profile, PixelLayout::ArgbWords, QByteArray(), PixelLayout::ArgbWords);
    parallelRows(out.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            t.convert(bits + y * stride, bits + y * stride, w);
    });
    return out;
}

} // namespace qzl::imaging::detail
