#pragma once
// The effects of the "Filters" dialog as functions of a picture (with an optional selection mask,
// see Processing.h). Kernels replicate the edge pixels.
//
//  Brightness/Contrast  brightness -255..255 added to R, G and B, then contrast -100..100 as
//                       adjustContrast
//  Hue/Saturation/Value hue -180..180 degrees turned; saturation and value -100..100 % scaled
//  Gamma                0.10..5.00, the gamma LUT
//  Sharpen              0 -1 0 / -1 5 -1 / 0 -1 0
//  Soften               1 2 1 / 2 4 2 / 1 2 1, divided by 16
//  Median               3 x 3, per channel
//  User filter          a 3 x 3 kernel, divisor and bias: c := round(sum / divisor + bias)
#include "platform/imaging/Picture.h"

#include <array>

namespace qzl::imaging {

enum class Effect { BrightnessContrast, HueSaturationValue, Gamma, Sharpen, Soften, Median, UserFilter };

struct EffectParams
{
    Effect effect = Effect::BrightnessContrast;
    int brightness = 0;
    int contrast = 0;
    int hue = 0;
    int saturation = 0;
    int value = 0;
    double gamma = 1.0;
    std::array<int, 9> kernel{0, 0, 0, 0, 1, 0, 0, 0, 0};
    int divisor = 1;
    int bias = 0;
};

void applyEffect(QImage &image, const EffectParams &params, const QImage *mask = nullptr);

void adjustHsv(QImage &image, int hue, int saturation, int value, const QImage *mask = nullptr);
void convolve3x3(QImage &image, const std::array<int, 9> &kernel, int divisor, int bias,
                 const QImage *mask = nullptr);
void median3x3(QImage &image, const QImage *mask = nullptr);

}  // namespace qzl::imaging
