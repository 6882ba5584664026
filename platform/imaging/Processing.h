#pragma once
// Picture operations as functions of ARGB32 pictures. Colour operations take an optional selection
// mask (Format_Grayscale8, non-zero = selected, same size as the picture; null = everything) and
// keep alpha. Rounding is half to even, "integer part" truncates, results are clamped to 0..255.
//
//  flip, rotate ±90     exact moves; +90 is counter-clockwise
//  rotate by an angle   positive = counter-clockwise; bilinear; the canvas grows to the bounding
//                       box; uncovered corners take the background colour (opaque)
//  white balance        white patch: t = the highest luma with at least 1 % of the pixels (and at
//                       least one) at Y >= t; Cw = mean of those pixels; c := round(c * 255 / Cw),
//                       a channel with Cw = 0 stays
//  contrast V           c := round((c - 128) * max(0, 100 + V) / 100 + 128)
//  intensity V          c := c + V on R, G and B
//  grey                 R = G = B := Y
//  threshold            per channel: c <= low -> 0, c >= high -> 255
//  equalize             per channel: c := round((c - low) * 255 / (high - low));
//                       high = low: c <= low -> 0, else 255
//  gamma g              v = round(255 * (i / 255)^(1 / g)) on the chosen channels
//  histogram            256 counts each for R, G, B and grey Y
//  alpha in range       alpha := 0 where R, G and B all lie in [low, high]
//  remove alpha         c := round((c * a + bg * (255 - a)) / 255), alpha 255
//  soft shadow          alpha blurred by a Gaussian of sigma r / 2 cut at ceil(r), moved by (dx, dy),
//                       times intensity / 100, in the colour, under the picture; the canvas grows
//  magic wand           4-connected fill over pixels whose R, G and B each differ from the clicked
//                       pixel's by at most the tolerance
#include "platform/imaging/Picture.h"

#include <QColor>
#include <QRect>

#include <array>

namespace qzl::imaging {

QImage flipped(const QImage &image, bool horizontal);
// The same on the picture itself: in place when no one else shares it.
void flip(QImage &image, bool horizontal);
QImage rotated90(const QImage &image, bool counterClockwise);
QImage rotatedBy(const QImage &image, double degrees, QColor background, const ProgressFn &progress = {});

void whiteBalance(QImage &image, const QImage *mask = nullptr);
// White balance in two halves: its tables from the picture's statistics (false when nothing is
// selected, nothing to change), then a part of the picture cut out through them; the same pixels as
// balancing the whole picture and cutting the part out after, with one pass over the part only.
struct ChannelLuts
{
    std::array<int, 256> red, green, blue;
};
bool whiteBalanceLuts(const QImage &image, ChannelLuts &luts, const QImage *mask = nullptr);
QImage copyThroughLuts(const QImage &image, const QRect &rect, const ChannelLuts &luts);
void adjustContrast(QImage &image, int v, const QImage *mask = nullptr);
void adjustIntensity(QImage &image, int v, const QImage *mask = nullptr);
void convertToGrey(QImage &image, const QImage *mask = nullptr);
void threshold(QImage &image, QRgb low, QRgb high, const QImage *mask = nullptr);
void equalize(QImage &image, QRgb low, QRgb high, const QImage *mask = nullptr);

enum Channel { ChannelRed = 1, ChannelGreen = 2, ChannelBlue = 4, ChannelsRgb = 7 };
void applyGamma(QImage &image, double gamma, int channels = ChannelsRgb, const QImage *mask = nullptr);

struct Histogram
{
    std::array<quint32, 256> red{};
    std::array<quint32, 256> green{};
    std::array<quint32, 256> blue{};
    std::array<quint32, 256> grey{};
};
Histogram histogram(const QImage &image, const QImage *mask = nullptr);

void alphaInRange(QImage &image, QRgb low, QRgb high);
void fillAlpha(QImage &image, int alpha, const QImage *mask = nullptr);
void removeAlpha(QImage &image, QColor background);

// Returns the layer bitmap with its shadow under it; `origin` receives where the old (0, 0) lies in
// the grown canvas.
QImage softShadow(const QImage &layer, bool alphaEnabled, int radius, int dx, int dy, int intensity,
                  QColor colour, QPoint *origin = nullptr);

// The magic wand's pixel mask (Format_Grayscale8, 255 = selected).
QImage magicWandMask(const QImage &image, QPoint start, int tolerance);

// Pixels under the mask (or all) := the background colour, alpha 255.
void clearPixels(QImage &image, QColor background, const QImage *mask = nullptr);
// A rectangle with alpha out of the picture (clipped) and pasted back at (x, y) (replacing pixels).
QImage copyArea(const QImage &image, QRect rect);
void pasteArea(QImage &image, const QImage &area, QPoint at);
// The canvas made w × h, content at the top left, new area in the background colour.
QImage resizedCanvas(const QImage &image, int width, int height, QColor background);
// Source-over `top` onto `bottom`, `top` scaled to `target` (in bottom's pixels), clipped to bottom.
void drawOver(QImage &bottom, const QImage &top, QRect target);

}  // namespace qzl::imaging
