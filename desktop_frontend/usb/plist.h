#pragma once

#include "utils/result.h"
#include "xml_document.h"

#include <QString>

#include <map>
#include <memory>
#include <variant>
#include <vector>

// A property-list dictionary read from an XML property list: text keys to values. Nested dictionaries are owned
// by the entry that holds them and point back to their enclosing dictionary under ParentKey, so a PList is pinned
// in memory (neither copied nor moved) while its children refer to it.
class PList
{
public:
    // A reference to the enclosing dictionary; it does not own its target.
    struct Parent
    {
        const PList *Target;
    };

    struct Value;
    using Array = std::vector<Value>;

    struct Value
    {
        std::variant<bool, QString, qint64, float, std::unique_ptr<PList>, Array, Parent> Data;

        const QString *String() const { return std::get_if<QString>(&Data); }
        const PList *Dict() const;
        const Array *List() const { return std::get_if<Array>(&Data); }
    };

    // The two reserved keys. Each starts with a control character that XML 1.0 does not allow in a document, so
    // no document can hold them as its own keys.
    static const QString ParentKey;
    static const QString ChildListKey;

    // An empty dictionary; Load fills it from a document and says whether that worked.
    PList();
    ~PList();
    PList(const PList &) = delete;
    PList &operator=(const PList &) = delete;

    // Empties the dictionary and fills it from the document's plist element: from its first dict child, or, without
    // one, from its first array child, stored under ChildListKey. The result tells whether the whole document was
    // read; a failed reading leaves the dictionary partly filled.
    Utils::Result<> Load(const XmlDocument &document);

    // The value under key, or none.
    const Value *Get(const QString &key) const;
    bool Contains(const QString &key) const { return m_entries.count(key) != 0; }
    qsizetype Size() const { return static_cast<qsizetype>(m_entries.size()); }
    // Setting a key that is present replaces its value.
    void Set(const QString &key, Value value);

    // Appends every dictionary, this one and those reached through the nested-entry key or the root's list, whose
    // text under key equals value; a dictionary before the ones below it.
    void searchIORegistry(std::vector<const PList *> &results, const QString &key, const QString &value) const;

    // The nearest of this dictionary and its enclosing ones whose text under key equals value, or none.
    const PList *findParentByContent(const QString &key, const QString &value) const;

    // The dictionary's children, taken as key and value pairs, into dict.
    static Utils::Result<> Parse(PList &dict, const std::vector<XmlElement> &elements);
    // The values of an array's children; dictionaries among them get parent as their parent.
    static Utils::Result<> ParseArray(const std::vector<XmlElement> &elements, const PList *parent, Array &list);
    // One value element; a dictionary gets parent as its parent when one is given.
    static Utils::Result<> ParseValue(const XmlElement &element, const PList *parent, Value &value);

private:
    bool holdsText(const QString &key, const QString &value) const;

    std::map<QString, Value> m_entries;
};
