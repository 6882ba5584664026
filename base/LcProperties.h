#pragma once
// The registry of translatable properties: what a language file's property paths can reach.
//
// A property is registered for a kind under the name the language files use ("Caption", "Hint",
// "Items", "Columns", ...; names match ignoring ASCII case). A kind is either a QObject class name,
// matched along the object's class chain from the most derived class, or the name of a sub-object
// kind (a grid column, an editor's Properties object) that a collection or object property hands
// out. Later code registers its own widget kinds the same way.
//
// A path such as "Columns<2>.Caption" or "Lines.Strings(5)" is resolved element by element:
//  Name     the property Name of the current object
//  Name<n>  the collection held by Name, then its item n (0-based)
//  Name(n)  line n of the string list held by Name; resolution stops at that list
//
// Registered for every QObject: "Properties", the direct child object named "Properties" (ignoring
// ASCII case), for editors that keep their settings in such a sub-object.
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QObject;

namespace qzl {

// What a path element stands on: a QObject, or a sub-object of one.
struct LcNode
{
    QObject *object = nullptr;  // the object, or the owner of the sub-object
    QString kind;               // the sub-object's kind; empty for the QObject itself
    int index = -1;             // the sub-object's position (a collection item's index)
};

// A string property; an empty setter makes it read-only.
struct LcStringProperty
{
    std::function<QString(const LcNode &)> get;
    std::function<void(const LcNode &, const QString &)> set;
};

// A string list (list lines); lines are addressed by their 0-based index.
struct LcStringListProperty
{
    std::function<int(const LcNode &)> count;
    std::function<QString(const LcNode &, int)> line;
    std::function<void(const LcNode &, int, const QString &)> setLine;
};

// A property holding an object; nullopt when the object does not exist.
struct LcObjectProperty
{
    std::function<std::optional<LcNode>(const LcNode &)> get;
};

// A collection of items (grid columns and the like).
struct LcCollectionProperty
{
    std::function<int(const LcNode &)> count;
    std::function<LcNode(const LcNode &, int)> item;
};

using LcPropertyAccess =
    std::variant<LcStringProperty, LcStringListProperty, LcObjectProperty, LcCollectionProperty>;

// Registers (or replaces) a property of a kind. Call at start-up, before translating.
void registerLcProperty(const QString &kind, const QString &name, LcPropertyAccess access);

// The property `name` of a node: the sub-object kind's, or the first along the object's class chain.
const LcPropertyAccess *findLcProperty(const LcNode &node, const QString &name);

// Where a property path led.
struct LcResolved
{
    enum class End
    {
        Nothing,     // nothing to assign
        Property,    // a string property (string), with its node
        Line,        // line `index` of a string list (list), with its node
        BadElement,  // a non-integer or out-of-range index: the entry is skipped
    };
    End end = End::Nothing;
    LcNode node;
    const LcStringProperty *string = nullptr;
    const LcStringListProperty *list = nullptr;
    int index = -1;
};

LcResolved ResolvePropertyPath(const LcNode &target, const QString &path);

}  // namespace qzl
