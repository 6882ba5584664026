// Form translation: class resources of the active language applied to forms, frames and data
// modules through the registry of translatable properties.
#include "base/DebugLog.h"
#include "base/LcProperties.h"
#include "base/LcUnit.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <climits>

#include <map>
#include <mutex>

namespace qzl {
namespace {

// Dynamic property holding an object's declared class names as a QStringList. lcDeclareClass
// appends to it, and a non-empty list marks a translation root.
const char *const kClassChainProperty = "lcClassChain";

// Upper-cases only ASCII a-z; accented and other characters stay as they are. Every registry key
// and name lookup goes through it, so names match ignoring ASCII case only.
QString asciiUpper(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return out;
}

// Same rule as asciiUpper, compared in place: "caption" equals "CAPTION", and strings of different
// length never match.
bool asciiEqualsIgnoringCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= 32;
        if (y >= u'a' && y <= u'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// Reads a little-endian signed 32-bit value; the caller must have checked that four bytes from at
// lie inside b.
qint32 i32(QByteArrayView b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.data()) + at;
    return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24));
}

// True when len bytes from at lie within the first limit bytes. It is written as len <= limit - at
// so the sum cannot overflow; for example, at 10, len 4 and limit 12 give 4 <= 2, false.
bool fits(qint64 at, qint64 len, qint64 limit)
{
    return at >= 0 && len >= 0 && at <= limit && len <= limit - at;
}

// Decodes bytes/2 little-endian UTF-16 code units, dropping an odd last byte; the caller has
// checked the range.
QString utf16le(QByteArrayView b, qint64 at, qint64 bytes)
{
    const qsizetype chars = bytes / 2;
    QString text(chars, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar *>(b.data()) + at;
    for (qsizetype i = 0; i < chars; ++i)
        text[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return text;
}

// ---- The registry ----

struct Registry
{
    std::mutex mutex;
    // Keyed by kind and upper-cased name, so registering "caption" and "Caption" for one kind hits
    // the same entry.
    std::map<std::pair<QString, QString>, LcPropertyAccess> properties;  // (kind, NAME)
};

// Searches only direct children, in their order; the first name match wins.
QObject *directChildNamed(QObject *parent, QStringView name)
{
    for (QObject *child : parent->children()) {
        if (asciiEqualsIgnoringCase(child->objectName(), name))
            return child;
    }
    return nullptr;
}

Registry &registry()
{
    static Registry r;
    static std::once_flag defaults;
    // The default is inserted on the first registry access, which registerLcProperty also goes
    // through before inserting, so a later registration for QObject and "Properties" replaces it.
    std::call_once(defaults, [] {
        r.properties.emplace(std::pair{QStringLiteral("QObject"), QStringLiteral("PROPERTIES")},
                             LcObjectProperty{[](const LcNode &n) -> std::optional<LcNode> {
                                 // Only a plain QObject node is searched; a sub-object node
                                 // (non-empty kind) gets nullopt.
                                 if (!n.object || !n.kind.isEmpty())
                                     return std::nullopt;
                                 QObject *child = directChildNamed(n.object, u"Properties");
                                 if (!child)
                                     return std::nullopt;
                                 return LcNode{child, {}, -1};
                             }});
    });
    return r;
}

// ---- Property paths ----

enum class ElementKind
{
    Plain,  // Name
    Item,   // Name<n>
    Line,   // Name(n)
};

// One dot-separated path element: its name, whether it carries an index, and the index's raw text,
// which is parsed later.
struct Element
{
    QString name;
    ElementKind kind = ElementKind::Plain;
    QString indexText;
};

// The first '<' or '(' opens the index, and the first '>' or ')' after it closes it; the two need
// not match. A missing close takes the rest, and text after the close is ignored. Example:
// "Columns<2>" gives name Columns, kind Item, text "2".
Element parseElement(const QString &text)
{
    Element e;
    qsizetype open = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'<' || text[i] == u'(') {
            open = i;
            break;
        }
    }
    if (open < 0) {
        e.name = text;
        return e;
    }
    e.name = text.left(open);
    e.kind = text[open] == u'<' ? ElementKind::Item : ElementKind::Line;
    qsizetype close = -1;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] == u'>' || text[i] == u')') {
            close = i;
            break;
        }
    }
    e.indexText = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
    return e;
}

// An integer as the language files write it: optional leading blanks and sign, then decimal digits
// or a hexadecimal number after "$" or "0x".
std::optional<int> parseIndex(const QString &text)
{
    // Only spaces are skipped, and only before the sign; any other character, trailing blanks
    // included, fails. Empty text or a bare prefix such as "0x" also fails, so "Name<>" is a bad
    // element.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0'
                          : base == 16 && text[i] >= u'a' && text[i] <= u'f' ? text[i].unicode() - u'a' + 10
                          : base == 16 && text[i] >= u'A' && text[i] <= u'F' ? text[i].unicode() - u'A' + 10
                                                                             : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Allows a magnitude of INT_MAX+1 so that "-2147483648" reaches INT_MIN, and stops early
        // on longer numbers. "2147483648" passes here but fails the range check below.
        if (value > qint64(INT_MAX) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return int(value);
}

// Depth-first, each child before its own children. A translation root is listed but not entered,
// so a nested form's components are left to that form's own translation.
void collectOwned(QObject *object, QList<QObject *> &out)
{
    for (QObject *child : object->children()) {
        out.append(child);
        if (!lcIsTranslationRoot(child))
            collectOwned(child, out);
    }
}

// Like FindComponent, an empty name finds nothing.
QObject *findOwned(QObject *root, QStringView name)
{
    if (name.isEmpty())
        return nullptr;
    // Rebuilds and searches the owned list in depth-first order on every call, so the first
    // component of that name wins, as in TranslateComponent's name table.
    for (QObject *c : lcOwnedComponents(root)) {
        if (asciiEqualsIgnoringCase(c->objectName(), name))
            return c;
    }
    return nullptr;
}

bool applyToTarget(const TProp &entry, QObject *target)
{
    const LcResolved r = ResolvePropertyPath(LcNode{target, {}, -1}, entry.PropertyPath);
    switch (r.end) {
    case LcResolved::End::Property:
        // Writes only through a setter, and only when the text differs; the return value tells
        // whether anything changed.
        if (r.string->set && r.string->get(r.node) != entry.Text) {
            r.string->set(r.node, entry.Text);
            return true;
        }
        return false;
    case LcResolved::End::Line: {
        // List lines take the text through the language's code page, as resource strings do.
        const QString text = throughCodePage(entry.Text, entry.Lcf ? entry.Lcf->CodePage() : 0);
        // Compares with the converted text, so an unchanged line is not written again.
        if (r.list->setLine && r.list->line(r.node, r.index) != text) {
            r.list->setLine(r.node, r.index, text);
            return true;
        }
        return false;
    }
    case LcResolved::End::BadElement:
        // Only bad indexes are logged; paths that reach no property are ignored silently.
        debugLog(QStringLiteral("Translation entry skipped, bad index: ") + entry.ComponentName + u'-'
                 + entry.PropertyPath);
        return false;
    case LcResolved::End::Nothing:
        break;
    }
    return false;
}

}  // namespace

// ---- Registry ----

void registerLcProperty(const QString &kind, const QString &name, LcPropertyAccess access)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Replaces any existing access for the same kind and name.
    r.properties.insert_or_assign(std::pair{kind, asciiUpper(name)}, std::move(access));
}

const LcPropertyAccess *findLcProperty(const LcNode &node, const QString &name)
{
    Registry &r = registry();
    const QString key = asciiUpper(name);
    std::lock_guard lock(r.mutex);
    // A sub-object node looks only in its own kind, with no fallback to its owner's classes.
    if (!node.kind.isEmpty()) {
        const auto it = r.properties.find({node.kind, key});
        return it == r.properties.end() ? nullptr : &it->second;
    }
    if (!node.object)
        return nullptr;
    // Walks from the most derived class up to QObject, so a subclass's registration hides one for
    // a base class, and the QObject default is found last.
    for (const QMetaObject *mo = node.object->metaObject(); mo; mo = mo->superClass()) {
        const auto it = r.properties.find({QString::fromLatin1(mo->className()), key});
        if (it != r.properties.end())
            return &it->second;
    }
    return nullptr;
}

// Walks the elements while keeping a current node; reaching a string list or a bare collection
// stops further name lookups. "Columns<2>.Caption" takes item 2 of Columns, then Caption of that
// item's kind. In "Lines.Strings(5)", Lines is a string list, so the name Strings is never looked
// up and only its index 5 counts. "Columns.Caption" ends with Nothing.
LcResolved ResolvePropertyPath(const LcNode &target, const QString &path)
{
    LcResolved result;
    const QStringList elements = path.split(u'.');
    LcNode current = target;
    const LcStringListProperty *list = nullptr;  // set while the current object is a string list
    bool opaque = false;                         // a collection itself: nothing reachable on it
    ElementKind lastKind = ElementKind::Plain;
    int lastIndex = -1;

    for (qsizetype i = 0; i < elements.size(); ++i) {
        const Element e = parseElement(elements[i]);
        lastKind = e.kind;
        if (e.kind != ElementKind::Plain) {
            // An index that does not parse ends the whole path as BadElement, before the name is
            // even looked up.
            const std::optional<int> n = parseIndex(e.indexText);
            if (!n) {
                result.end = LcResolved::End::BadElement;
                return result;
            }
            lastIndex = *n;
        }
        // Once a string list or a bare collection has been reached, no further name is looked up
        // and the loop breaks.
        const LcPropertyAccess *prop = list || opaque ? nullptr : findLcProperty(current, e.name);
        if (!prop)
            break;
        // The last element counts only as a string property, and any index on it is ignored; any
        // other access ends with Nothing.
        if (i == elements.size() - 1) {
            if (const auto *s = std::get_if<LcStringProperty>(prop)) {
                result.end = LcResolved::End::Property;
                result.node = current;
                result.string = s;
            }
            return result;
        }
        // Not the last element: the property must hold an object.
        if (std::holds_alternative<LcStringProperty>(*prop))
            break;
        if (const auto *l = std::get_if<LcStringListProperty>(prop)) {
            // Item syntax on a string list ends with Nothing. Line syntax stops here with the list
            // and its index, and a plain name keeps the list so the next element can give the
            // index.
            if (e.kind == ElementKind::Item)
                return result;  // a string list is no collection
            list = l;
            if (e.kind == ElementKind::Line)
                break;
            continue;
        }
        if (const auto *o = std::get_if<LcObjectProperty>(prop)) {
            const std::optional<LcNode> next = o->get(current);
            // An object element accepts no index, and a missing object ends the path.
            if (!next || e.kind != ElementKind::Plain)
                return result;  // no object, or an index on something that is neither list nor collection
            current = *next;
            continue;
        }
        const auto &c = std::get<LcCollectionProperty>(*prop);
        if (e.kind == ElementKind::Item) {
            // The index is checked against the collection's count right away: "Columns<5>" with 3
            // columns gives BadElement.
            if (lastIndex < 0 || lastIndex >= c.count(current)) {
                result.end = LcResolved::End::BadElement;
                return result;
            }
            current = c.item(current, lastIndex);
            continue;
        }
        if (e.kind == ElementKind::Line)
            return result;  // a collection is no string list
        // A collection without an index is opaque: the next element finds no property, and the
        // result is Nothing.
        opaque = true;
    }

    // Stopped with no property: only a line of the string list reached so far can be meant.
    if (list && lastKind == ElementKind::Line) {
        // The line index is checked against the list as seen from the node it was reached on.
        if (lastIndex < 0 || lastIndex >= list->count(current)) {
            result.end = LcResolved::End::BadElement;
            return result;
        }
        result.end = LcResolved::End::Line;
        result.node = current;
        result.list = list;
        result.index = lastIndex;
    }
    return result;
}

// ---- Class chains and ownership ----

void lcDeclareClass(QObject *object, const QString &className)
{
    // Appends to the existing chain, so names stay in declaration order. LoadClassChain reads them
    // in that order, and entries of later classes are applied after those of earlier ones.
    QStringList chain = lcClassChain(object);
    chain.append(className);
    object->setProperty(kClassChainProperty, chain);
}

QStringList lcClassChain(const QObject *object)
{
    // A null object, or one never declared, gives an empty list.
    return object ? object->property(kClassChainProperty).toStringList() : QStringList();
}

bool lcIsTranslationRoot(const QObject *object)
{
    return !lcClassChain(object).isEmpty();
}

// The root itself is not included, and a null root gives an empty list.
QList<QObject *> lcOwnedComponents(QObject *root)
{
    QList<QObject *> out;
    if (root)
        collectOwned(root, out);
    return out;
}

// ---- TProps ----

TProps::TProps(std::shared_ptr<const TLcf> lcf, QObject *component)
    : m_lcf(std::move(lcf)), m_component(component)
{
}

// Loads the resource of each class in chain order, appending its entries to the same list.
bool TProps::LoadClassChain(const QStringList &chain)
{
    bool own = false;
    for (const QString &cls : chain)
        own = loadClass(cls);
    return own;
}

bool TProps::loadClass(const QString &className)
{
    if (!m_lcf)
        return false;
    // Resources are looked up by upper-cased class name; a class with no resource adds nothing.
    const std::optional<QByteArrayView> res = m_lcf->Resource(className.toUpper());
    if (!res)
        return false;
    // A resource too short for its class name and entry count holds no entries we can read.
    const qint64 size = res->size();
    // Layout read here: a 32-bit name length and that many bytes, a 32-bit entry count, then
    // 8-byte slots whose first four bytes give each entry's offset from the slot table. A
    // truncated resource still counts as found.
    if (size < 4)
        return true;
    const qint64 nameLength = i32(*res, 0);
    if (nameLength < 0 || !fits(4 + nameLength, 4, size))
        return true;
    const qint64 count = i32(*res, 4 + nameLength);
    const qint64 table = 8 + nameLength;
    // The count is capped by the slots that fit: with 100 bytes after the table start, at most 12
    // entries are read whatever the count says, and a negative count reads none.
    const qint64 inside = std::min<qint64>(count, (size - table) / 8);
    const qint64 language = m_lcf->LanguageIndex();

    // Slots are read from last to first, so m_entries holds each class's entries in reverse table
    // order.
    for (qint64 k = inside - 1; k >= 0; --k) {
        const qint64 entry = table + i32(*res, table + 8 * k);
        // Pair 0 is the key, pair language + 1 the text of this language.
        if (language < 0 || !fits(entry, 8 * (language + 2), size))
            continue;
        // Each pair is a 32-bit offset from the entry start and a 32-bit length, and pair 0 is the
        // key. Example: language index 2 uses the pair at entry+24.
        const qint64 keyAt = entry + i32(*res, entry);
        const qint64 keyLength = i32(*res, entry + 4);
        if (!fits(keyAt, keyLength, size))
            continue;
        const qint64 textAt = entry + i32(*res, entry + 8 * (language + 1));
        const qint64 textLength = i32(*res, entry + 8 * (language + 1) + 4);

        TProp p;
        p.Lcf = m_lcf;
        // A negative text length means this language has no text: the entry is kept with Present
        // false, and TranslateComponent skips it.
        if (textLength >= 0) {
            // A zero length gives an empty but present text, which still overwrites.
            if (textLength > 0 && !fits(textAt, textLength, size))
                continue;
            p.Present = true;
            p.Text = utf16le(*res, textAt, textLength);
        }
        // Keys are Latin-1 "Component-Path". A third dash-separated part is dropped, and a key
        // without a dash leaves the path empty.
        const QString key = QString::fromLatin1(res->sliced(keyAt, keyLength));
        const qsizetype dash = key.indexOf(u'-');
        if (dash < 0) {
            p.ComponentName = key;
        } else {
            p.ComponentName = key.left(dash);
            const qsizetype second = key.indexOf(u'-', dash + 1);
            p.PropertyPath = second < 0 ? key.mid(dash + 1) : key.mid(dash + 1, second - dash - 1);
        }
        m_entries.append(std::move(p));
    }
    return true;
}

// ---- Applying ----

bool ApplyTranslationEntry(const TProp &entry, QObject *root)
{
    if (!root)
        return false;
    // The root matches by its own name first; otherwise the owned components are searched.
    QObject *target = asciiEqualsIgnoringCase(root->objectName(), entry.ComponentName)
                          ? root
                          : findOwned(root, entry.ComponentName);
    return target && applyToTarget(entry, target);
}

bool TranslateComponent(QObject *component)
{
    // Returns false when no language is active, the component is null, or the class chain yields
    // no resource.
    const std::shared_ptr<const TLcf> lcf = currentLanguage();
    if (!lcf || !component)
        return false;
    TProps props(lcf, component);
    if (!props.LoadClassChain(lcClassChain(component)))
        return false;

    // The owned components by name (the first of a name wins), built once for all entries.
    QHash<QString, QPointer<QObject>> byName;
    // Names are upper-cased so lookups ignore ASCII case. Unnamed components are left out, as they
    // could never match.
    for (QObject *c : lcOwnedComponents(component)) {
        const QString key = asciiUpper(c->objectName());
        if (!key.isEmpty() && !byName.contains(key))
            byName.insert(key, c);
    }
    // Guarded pointers: if a setter deletes the root, all further entries are skipped, and a
    // deleted target reads as null.
    const QPointer<QObject> root(component);
    for (const TProp &entry : props.Entries()) {
        if (!entry.Present || !root)
            continue;
        QObject *target = asciiEqualsIgnoringCase(root->objectName(), entry.ComponentName)
                              ? root.data()
                              : byName.value(asciiUpper(entry.ComponentName)).data();
        if (target)
            applyToTarget(entry, target);
    }
    return true;
}

void TranslateOwnedForms(QObject *component)
{
    // Roots are collected first under guards, since translating one form may delete others;
    // deleted ones are skipped.
    QList<QPointer<QObject>> roots;
    for (QObject *c : lcOwnedComponents(component)) {
        if (lcIsTranslationRoot(c))
            roots.append(c);
    }
    for (const QPointer<QObject> &c : roots) {
        if (!c)
            continue;
        TranslateComponent(c);
        // Recurses into each root after translating it, because collectOwned does not enter
        // translation roots.
        if (c)
            TranslateOwnedForms(c);
    }
}

}  // namespace qzl
