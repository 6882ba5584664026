/*
 * Tests applyEffect on tiny pictures whose expected values can be worked by hand. impulse makes a
 * 3 x 3 grey of 100 with a chosen centre, so a kernel's effect on the centre and on an
 * edge-replicated corner can be computed. params gives EffectParams with only the effect set, so
 * every other field keeps its default.
 */
#include "platform/imaging/Effects.h"
#include "tests/platform/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::patternImage;

namespace {

// 3 x 3 of 100 with the centre `centre`.
QImage impulse(int centre)
{
    QImage img(3, 3, QImage::Format_ARGB32);
    img.fill(qRgb(100, 100, 100));
    img.setPixel(1, 1, qRgb(centre, centre, centre));
    return img;
}

EffectParams params(Effect e)
{
    EffectParams p;
    p.effect = e;
    return p;
}

}  // namespace

TEST(Effects, KernelsAndMedian)
{
    struct Case
    {
        const char *why;
        EffectParams p;
        int centreIn;
        int centre, corner;
    };
    EffectParams user = params(Effect::UserFilter);
    // Only the centre weight is set: 60 gives 2 x 60 / 4 + 10 = 40, and a corner of 100 gives 2 x
    // 100 / 4 + 10 = 60.
    user.kernel = {0, 0, 0, 0, 2, 0, 0, 0, 0};
    user.divisor = 4;
    user.bias = 10;
    const Case cases[] = {
        {"sharpen: 5 * 160 - 4 * 100 = 400 -> 255; corner: 5*100 - 4*100 (edges replicated) = 100",
         params(Effect::Sharpen), 160, 255, 100},
        {"soften: (4 * 116 + 12 * 100) / 16 = 104; corner: (1 * 116 + 15 * 100) / 16 = 101",
         params(Effect::Soften), 116, 104, 101},
        {"median removes a lone bright pixel", params(Effect::Median), 255, 100, 100},
        {"user filter: 2c / 4 + 10", user, 60, 40, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QImage img = impulse(c.centreIn);
        applyEffect(img, c.p);
        // Only red is checked because every pixel is grey.
        EXPECT_EQ(qRed(img.pixel(1, 1)), c.centre);
        EXPECT_EQ(qRed(img.pixel(0, 0)), c.corner);
    }
}

TEST(Effects, ColourEffects)
{
    QImage red(1, 1, QImage::Format_ARGB32);
    red.setPixel(0, 0, qRgba(255, 0, 0, 40));
    QImage img = red;
    EffectParams hsv = params(Effect::HueSaturationValue);
    hsv.hue = 120;
    applyEffect(img, hsv);
    // A hue shift of 120 turns pure red into pure green; alpha 40 is kept in every case.
    EXPECT_EQ(img.pixel(0, 0), qRgba(0, 255, 0, 40));
    img = red;
    hsv.hue = 0;
    hsv.value = -100;
    applyEffect(img, hsv);
    // Value -100 gives black, and saturation -100 gives white, the full value of pure red.
    EXPECT_EQ(img.pixel(0, 0), qRgba(0, 0, 0, 40));
    img = red;
    hsv.value = 0;
    hsv.saturation = -100;
    applyEffect(img, hsv);
    EXPECT_EQ(img.pixel(0, 0), qRgba(255, 255, 255, 40));

    // Brightness first, then contrast: (100 + 28 - 128) * 2 + 128 = 128.
    QImage grey(1, 1, QImage::Format_ARGB32);
    grey.setPixel(0, 0, qRgb(100, 100, 100));
    EffectParams bc = params(Effect::BrightnessContrast);
    bc.brightness = 28;
    bc.contrast = 100;
    applyEffect(grey, bc);
    EXPECT_EQ(grey.pixel(0, 0), qRgb(128, 128, 128));

    // Neutral parameters leave the picture alone.
    const QImage pattern = patternImage(4, 4, true);
    // Default parameters must be neutral; the pattern has alpha, so alpha must come through
    // untouched too.
    for (Effect e : {Effect::BrightnessContrast, Effect::HueSaturationValue, Effect::Gamma}) {
        QImage copy = pattern;
        applyEffect(copy, params(e));
        EXPECT_EQ(firstDifference(copy, pattern), std::string());
    }
}
