/*
 * Helpers for version text, free file names and report caption placeholders. NormalizeVersion
 * splits a version into four numbers with NextVersionPart and pads each with FormatWithPattern,
 * the same padding ExeVersionText applies to the build's version numbers.
 */
#include "catalogue/UGlobals.h"

#include "catalogue/CatalogueStrings.h"

#include "platform/report/ReportXmlText.h"

#include "base/ResStr.h"

#include "version.h"

#include <QFileInfo>

#include <stdexcept>

namespace qzl::catalogue {

QString FormatWithPattern(qint64 value, const QString &pattern)
{
    // Only "0" characters count, and any other pattern character is ignored.
    const int digits = int(pattern.count(u'0'));
    QString text = QString::number(value < 0 ? -value : value);
    if (text.size() < digits)
        text = QString(digits - text.size(), u'0') + text;
    // The sign goes outside the padding: -42 with "0000" gives "-0042".
    return value < 0 ? QStringLiteral("-") + text : text;
}

QString ExeVersionText(bool formatted, const QString &pattern)
{
    const int parts[4] = {QZL_VERSION_MAJOR, QZL_VERSION_MINOR, QZL_VERSION_PATCH, QZL_VERSION_BUILD};
    QStringList out;
    for (int p : parts)
        out << (formatted ? FormatWithPattern(p, pattern) : QString::number(p));
    return out.join(u'.');
}

std::uint16_t NextVersionPart(QString &text)
{
    const qsizetype dot = text.indexOf(u'.');
    // Without a "." the index is -1, the piece is empty and the parse below throws. So "1.2" in
    // NormalizeVersion becomes "1.2." and fails on its third part.
    const QString piece = text.left(dot + 1);  // empty when there is no "."
    text.remove(0, piece.size());
    QString digits = piece;
    digits.remove(u'.');
    bool ok = false;
    const qlonglong value = digits.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid integer value").arg(digits).toStdString());
    // Values wrap to 16 bits: 70000 gives 4464.
    return std::uint16_t(value & 0xFFFF);
}

QString NormalizeVersion(const QString &version, const QString &pattern)
{
    QString rest = version + u'.';
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << FormatWithPattern(NextVersionPart(rest), pattern);
    return parts.join(u'.');
}

QString UniqueFileName(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return fileName;
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension and becomes
    // "/a.b/c(1)".
    const qsizetype split = dot > slash ? dot : fileName.size();
    const QString stem = fileName.left(split);
    const QString ext = fileName.mid(split);
    for (int n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral("(%1)").arg(n) + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString ReplaceReportCaptions(const QString &text)
{
    const std::pair<const char *, int> placeholders[] = {
        {"rs_ImagePath", rsImages},         {"rs_ModelName", rsModel},      {"rs_Description", rsDescription},
        {"rs_Specification", rsMetalTitle}, {"rs_Spec01", rsWeight},        {"rs_Spec02", rsSize},
        {"rs_Spec03", rsSellingPrice1},     {"rs_Spec04", rsSellingPrice2}, {"rs_Spec05", rsSupplierName},
    };
    QString out = text;
    for (const auto &[name, id] : placeholders)
        out.replace(QLatin1String(name), report::escapeReportXmlText(resStr(id)), Qt::CaseInsensitive);
    return out;
}

}  // namespace qzl::catalogue
