#pragma once
// Resampling. Filter numbers are those of the resize dialog's list.
//
//  None, Nearest        the nearest pixel centre
//  Triangle, Linear,    tent of support 1
//  Bilinear
//  FastLinear           bilinear from the four nearest pixels, never widened when shrinking
//  Hermite (1), Bell (1.5), BSpline (2), Mitchell B = C = 1/3 (2), Bicubic Keys a = -0.5 (2),
//  Lanczos3 (3)         separable; the kernel is widened by the scale when shrinking; weights are
//                       normalised over the pixels inside the picture; colour is premultiplied by
//                       alpha while filtering
//  ProjectBW, ProjectWB when shrinking, the darkest / lightest pixel (by luma) of the source box;
//                       the nearest pixel when enlarging
// Results are rounded half to even and clamped.
#include "platform/imaging/Picture.h"

namespace qzl::imaging {

enum class ResampleFilter {
    None = 0,
    Triangle = 1,
    Hermite = 2,
    Bell = 3,
    BSpline = 4,
    Lanczos3 = 5,
    Mitchell = 6,
    Nearest = 7,
    Linear = 8,
    FastLinear = 9,
    Bilinear = 10,
    Bicubic = 11,
    ProjectBW = 12,
    ProjectWB = 13,
};

// The dialog's names in filter-number order ("None", "Triangle", ...).
const char *resampleFilterName(ResampleFilter filter);

// Resamples an ARGB32 picture to w × h (each at least 1). Throws ImagingError beyond the size limit.
QImage resample(const QImage &source, int width, int height, ResampleFilter filter,
                const ProgressFn &progress = {});

namespace detail {
// The same, the plain way: scalar loops, and the whole picture filtered across before anything is
// filtered down. What the fast way must match bit for bit.
QImage resamplePlain(const QImage &source, int width, int height, ResampleFilter filter);
}  // namespace detail

}  // namespace qzl::imaging
