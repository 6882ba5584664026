#pragma once
// Small pictures for the imaging tests.
#include <QImage>
#include <QString>

#include <string>

namespace qzl::imaging::test {

// w × h pixels, each a different colour (deterministic); alpha varies when `withAlpha`.
QImage patternImage(int w, int h, bool withAlpha = false);
// A smooth gradient (lossy codecs stay close to it).
QImage gradientImage(int w, int h);
// Largest per-channel difference between two same-size pictures (alpha included); -1 if sizes differ.
int maxDifference(const QImage &a, const QImage &b);
// "(x, y): #aarrggbb vs #aarrggbb" for the first differing pixel, empty when equal.
std::string firstDifference(const QImage &a, const QImage &b);

}  // namespace qzl::imaging::test
