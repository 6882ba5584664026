/*
 * Saves a report as XML and loads it back. Saving writes the Report element with its version, a
 * DataSet element per name, and each page recursively, with only the properties that differ from
 * their defaults. Loading runs a Loader over the bytes into a new Report. Anything unknown or
 * malformed throws a ReportError that carries a line number. Only after the whole document and its
 * name and reference checks pass is the content moved into the target report.
 */
#include "platform/report/ReportXml.h"

#include "platform/report/ReportFiles.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXmlText.h"

#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include <cmath>
#include <map>
#include <set>

namespace qzl::report {

namespace {

// Text form of a property value, matching what parse reads back: Bool as true or false, Bytes as
// base64, Double through formatReportNumber.
QString valueText(PropType type, const QVariant &v)
{
    switch (type) {
    case PropType::String: return v.toString();
    case PropType::Int: return QString::number(v.toInt());
    case PropType::Double: return formatReportNumber(v.toDouble());
    case PropType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case PropType::Bytes: return QString::fromLatin1(v.toByteArray().toBase64());
    }
    return {};
}

// Compares after converting to the property's type, so a value still counts as the default when
// its QVariant type differs from the default's.
bool sameValue(PropType type, const QVariant &a, const QVariant &b)
{
    switch (type) {
    case PropType::String: return a.toString() == b.toString();
    case PropType::Int: return a.toInt() == b.toInt();
    case PropType::Double: return a.toDouble() == b.toDouble();
    case PropType::Bool: return a.toBool() == b.toBool();
    case PropType::Bytes: return a.toByteArray() == b.toByteArray();
    }
    return false;
}

void writeObject(QString &out, const ReportObject &o, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    out += indent + QLatin1Char('<') + kindName(o.kind());
    const auto table = o.properties();
    for (size_t i = 0; i < table.size(); ++i) {
        const QVariant &v = o.propertyAt(int(i));
        // The first property is written even at its default; the rest are written only when they
        // differ from theirs.
        if (i != 0 && sameValue(table[i].type, v, table[i].defaultValue))
            continue;
        out += QLatin1Char(' ') + QLatin1String(table[i].name) + QLatin1String("=\"")
               + escapeReportXmlText(valueText(table[i].type, v)) + QLatin1Char('"');
    }
    // Objects without children are written as self-closing elements.
    if (o.children().empty()) {
        out += QLatin1String("/>\n");
        return;
    }
    out += QLatin1String(">\n");
    for (const auto &c : o.children())
        writeObject(out, *c, depth + 1);
    out += indent + QLatin1String("</") + kindName(o.kind()) + QLatin1String(">\n");
}

class Loader
{
public:
    explicit Loader(const QByteArray &xml) : r_(xml) {}

    void load(Report &report)
    {
        // The root must be a Report element whose only attribute is a version equal to
        // kReportXmlVersion.
        if (!r_.readNextStartElement())
            fail(QStringLiteral("no report element"));
        if (r_.name() != QLatin1String("Report"))
            fail(QStringLiteral("unknown element %1").arg(r_.name()));
        const QXmlStreamAttributes attrs = r_.attributes();
        for (const auto &a : attrs)
            if (a.name() != QLatin1String("version"))
                fail(QStringLiteral("unknown attribute %1").arg(a.name()));
        bool ok = false;
        const int version = attrs.value(QLatin1String("version")).toInt(&ok);
        if (!ok || version != kReportXmlVersion)
            fail(QStringLiteral("unknown version \"%1\"").arg(attrs.value(QLatin1String("version"))));
        QStringList dataSets;
        while (r_.readNextStartElement()) {
            if (r_.name() == QLatin1String("DataSet")) {
                const QXmlStreamAttributes da = r_.attributes();
                if (da.size() != 1 || !da.hasAttribute(QLatin1String("Name")))
                    fail(QStringLiteral("DataSet takes exactly the attribute Name"));
                dataSets << da.value(QLatin1String("Name")).toString();
                // A DataSet element must be empty; readNextStartElement returns false at its end
                // tag.
                if (r_.readNextStartElement())
                    fail(QStringLiteral("unknown element %1").arg(r_.name()));
                continue;
            }
            ObjectKind kind;
            if (!kindFromName(r_.name().toString(), &kind) || kind != ObjectKind::Page)
                fail(QStringLiteral("unknown element %1").arg(r_.name()));
            // The placeholder name is cleared so that only a Name attribute from the XML names the
            // page; a page without one then fails in checkReferences.
            ReportPage *page = report.addPage(QStringLiteral("_"));
            page->setName(QString());
            readInto(*page);
        }
        if (r_.hasError())
            fail(r_.errorString());
        // After the root element, only non-element content may follow; a second element fails.
        while (!r_.atEnd()) {
            r_.readNext();
            if (r_.isStartElement())
                fail(QStringLiteral("content after the report element"));
        }
        if (r_.hasError())
            fail(r_.errorString());
        // Data set names are set, and references checked, only after every page has been read,
        // since a reference may name an object that appears later.
        report.setDataSetNames(dataSets);
        checkReferences(report);
    }

private:
    // Throws instead of returning. The line defaults to the reader's current line, and checks made
    // after parsing pass the line remembered for the object.
    [[noreturn]] void fail(const QString &what, qint64 line = -1)
    {
        throw ReportError(QStringLiteral("Report XML, line %1: %2")
                              .arg(line >= 0 ? line : r_.lineNumber())
                              .arg(what)
                              .toStdString());
    }

    void readInto(ReportObject &o)
    {
        // The reader has moved past this object by the time checkReferences runs, so its start
        // line is stored here.
        lines_[&o] = r_.lineNumber();
        const auto table = o.properties();
        for (const auto &a : r_.attributes()) {
            int index = -1;
            for (size_t i = 0; i < table.size(); ++i)
                if (a.name() == QLatin1String(table[i].name))
                    index = int(i);
            // An attribute that is not in the object's property table fails the load instead of
            // being ignored.
            if (index < 0)
                fail(QStringLiteral("unknown attribute %1 of %2").arg(a.name(), kindName(o.kind())));
            o.setPropertyAt(index, parse(table[size_t(index)], a.value().toString()));
        }
        while (r_.readNextStartElement()) {
            ObjectKind kind;
            if (!kindFromName(r_.name().toString(), &kind) || kind == ObjectKind::Page)
                fail(QStringLiteral("unknown element %1").arg(r_.name()));
            // Pages hold bands and views, bands hold only views, and views hold nothing. For
            // example, a band inside a band fails, because its parent is not a page and the child
            // is not a view.
            const bool fits = o.kind() == ObjectKind::Page ? (isBand(kind) || isView(kind))
                                                           : (isBand(o.kind()) && isView(kind));
            if (!fits)
                fail(QStringLiteral("%1 cannot stand in %2").arg(kindName(kind), kindName(o.kind())));
            ReportObject *child = o.addChild(makeObject(kind));
            readInto(*child);
        }
        if (r_.hasError())
            fail(r_.errorString());
    }

    QVariant parse(const PropDef &def, const QString &text)
    {
        bool ok = true;
        QVariant v;
        switch (def.type) {
        case PropType::String: v = text; break;
        case PropType::Int: v = text.toInt(&ok); break;
        case PropType::Double: {
            const double d = text.toDouble(&ok);
            // Values that parse but are not finite, such as NaN or infinity, are rejected.
            ok = ok && std::isfinite(d);
            v = d;
            break;
        }
        case PropType::Bool:
            // Only the exact lowercase words are accepted.
            ok = text == QLatin1String("true") || text == QLatin1String("false");
            v = text == QLatin1String("true");
            break;
        case PropType::Bytes: {
            // Any invalid base64 fails the value instead of being skipped.
            const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                               QByteArray::AbortOnBase64DecodingErrors);
            ok = bool(result);
            v = result.decoded;
            break;
        }
        }
        if (!ok)
            fail(QStringLiteral("bad value \"%1\" of %2").arg(text, QLatin1String(def.name)));
        return v;
    }

    // Two passes over all objects. First, every name must be non-empty and unique across the whole
    // report. Second, a band's non-empty Child must name a Child-kind object with the same parent,
    // and a Subreport's Page must name a page.
    void checkReferences(Report &report)
    {
        std::set<QString> names;
        report.forEach([&](ReportObject &o) {
            if (o.name().isEmpty())
                fail(QStringLiteral("%1 without a name").arg(kindName(o.kind())), lines_[&o]);
            if (!names.insert(o.name()).second)
                fail(QStringLiteral("duplicate name %1").arg(o.name()), lines_[&o]);
        });
        report.forEach([&](ReportObject &o) {
            if (isBand(o.kind())) {
                const QString child = o.property("Child").toString();
                ReportObject *target = child.isEmpty() ? nullptr : report.findObject(child);
                if (!child.isEmpty()
                    && (!target || target->kind() != ObjectKind::Child || target->parent() != o.parent()))
                    fail(QStringLiteral("%1 names no child band %2").arg(o.name(), child), lines_[&o]);
            }
            if (o.kind() == ObjectKind::Subreport) {
                const QString page = o.property("Page").toString();
                ReportObject *target = report.findObject(page);
                if (!target || target->kind() != ObjectKind::Page)
                    fail(QStringLiteral("%1 names no page \"%2\"").arg(o.name(), page), lines_[&o]);
            }
        });
    }

    QXmlStreamReader r_;
    // Start line of each object read, used for the messages of checkReferences.
    std::map<const ReportObject *, qint64> lines_;
};

}  // namespace

QString formatReportNumber(double value)
{
    // Both zeros compare equal here, so negative zero is written as "0".
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray saveReportXml(const Report &report)
{
    QString out = QStringLiteral("<Report version=\"%1\">\n").arg(kReportXmlVersion);
    for (const QString &ds : report.dataSetNames())
        out += QLatin1String("  <DataSet Name=\"") + escapeReportXmlText(ds) + QLatin1String("\"/>\n");
    for (int i = 0; i < report.pageCount(); ++i)
        writeObject(out, *report.page(i), 1);
    out += QLatin1String("</Report>\n");
    return out.toLatin1();
}

void loadReportXml(Report &report, const QByteArray &xml)
{
    // Loading into a temporary report leaves the target untouched when loading throws.
    Report loaded;
    Loader(xml).load(loaded);
    report.takeContentFrom(loaded);
    report.setModified(false);
}

void saveReportFile(const Report &report, const QString &path)
{
    const QByteArray xml = saveReportXml(report);
    // The callback reports success only when every byte was written.
    writeFileSafely(path, [&](QIODevice &file) { return file.write(xml) == xml.size(); });
}

void loadReportFile(Report &report, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()).toStdString());
    loadReportXml(report, f.readAll());
    // The file name is recorded only after the load succeeded.
    report.setFileName(path);
}

}  // namespace qzl::report
