#pragma once
// Small pictures for the imaging tests.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <string>

namespace qzl::imaging::test {

// w × h pixels, each a different colour (deterministic); alpha varies when `withAlpha`.
QImage patternImage(int w, int h, bool withAlpha = false);
// A smooth gradient (lossy codecs stay close to it).
QImage gradientImage(int w, int h);
// Largest per-channel difference between two same-size pictures (alpha included); -1 if sizes differ.
int maxDifference(const QImage &a, const QImage &b);
// Mean per-channel difference of red, green and blue (for lossy files, where a few pixels stray
// far); -1 if sizes differ.
double meanDifference(const QImage &a, const QImage &b);
// "(x, y): #aarrggbb vs #aarrggbb" for the first differing pixel, empty when equal.
std::string firstDifference(const QImage &a, const QImage &b);

// Colour profiles from Debian's libgs-common: Adobe RGB (1998) compatible, sRGB and a grey one.
inline const QString kAdobeRgbProfile = QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc");
inline const QString kSrgbProfile = QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc");
// Grey of linear levels (gamma 1): its mid grey 127 shows as 187 in sRGB.
inline const QString kLinearGreyProfile = QStringLiteral("/usr/share/color/icc/ghostscript/ps_gray.icc");

// ImageMagick's `convert` with the arguments; its standard output (a picture written to "pam:-", a
// profile to "icc:-"). Null when it fails; `error` gets its error output.
QByteArray magickOutput(const QStringList &arguments, QString *error = nullptr);
// A PAM picture (grey or RGB, with or without alpha, 8 bits) as Format_ARGB32; null when it is none.
QImage fromPam(const QByteArray &pam);

}  // namespace qzl::imaging::test
