/*
 * Builds a tree of dictionaries and arrays from a parsed XML property list and searches it. Load
 * reads the root's first dict into this object or, without one, stores its first array under
 * ChildListKey. Each nested dict gets a ParentKey entry pointing back to the dictionary it was
 * parsed in, so findParentByContent can walk upward. searchIORegistry descends through
 * ChildListKey lists and NestedEntryKey entries and collects dictionaries whose string entry
 * matches. The parent links are raw pointers, valid only while the dictionaries they point to
 * live.
 */
#include "plist.h"

#include "usb_listing_format.h"

// Reserved keys kept in the same map as the document's own keys: ParentKey links a nested dict to
// its enclosing one, and ChildListKey holds the list of a root whose top element is an array.
const QString PList::ParentKey = QStringLiteral("\x01parent");
const QString PList::ChildListKey = QStringLiteral("\x01children");

const PList *PList::Value::Dict() const
{
    const auto *dict = std::get_if<std::unique_ptr<PList>>(&Data);
    return dict ? dict->get() : nullptr;
}

PList::PList() = default;

PList::~PList() = default;

Utils::Result<> PList::Load(const XmlDocument &document)
{
    // Cleared first, so a second Load keeps nothing of the earlier document, even when it fails.
    m_entries.clear();
    const XmlElement &root = document.Root();
    if (root.Name != QLatin1String("plist"))
        return Utils::Result<>::Fail(QStringLiteral("The document is no property list"));
    // Only the first dict child is read, and it wins over any array; its entries go straight into
    // this object, so the root gets no ParentKey.
    for (const XmlElement &child : root.Children)
        if (child.Name == QLatin1String("dict"))
            return Parse(*this, child.Children);
    for (const XmlElement &child : root.Children) {
        if (child.Name == QLatin1String("array")) {
            Array list;
            const auto result = ParseArray(child.Children, this, list);
            // The list is stored even when parsing failed partway, holding the values read before
            // the failure; its dicts point back to this root.
            m_entries[ChildListKey] = Value{std::move(list)};
            return result;
        }
    }
    // A plist root with neither a dict nor an array loads as empty and succeeds.
    return Utils::Result<>::Ok();
}

const PList::Value *PList::Get(const QString &key) const
{
    const auto entry = m_entries.find(key);
    return entry == m_entries.end() ? nullptr : &entry->second;
}

void PList::Set(const QString &key, Value value)
{
    m_entries[key] = std::move(value);
}

Utils::Result<> PList::Parse(PList &dict, const std::vector<XmlElement> &elements)
{
    // Elements come in key/value pairs, as <key>a</key><integer>1</integer> at positions 0 and 1;
    // an odd count fails before any entry is set.
    if (elements.size() % 2 != 0)
        return Utils::Result<>::Fail(QStringLiteral("A dictionary has an odd number of elements"));
    for (std::size_t i = 0; i < elements.size(); i += 2) {
        Value value;
        const auto result = ParseValue(elements[i + 1], &dict, value);
        // Stops at the first bad value, leaving the pairs before it set.
        if (!result.Success())
            return result;
        // The key element's name is not checked, only its text is used; a repeated key keeps its
        // last value because Set overwrites.
        dict.Set(elements[i].TextContent(), std::move(value));
    }
    return Utils::Result<>::Ok();
}

Utils::Result<> PList::ParseArray(const std::vector<XmlElement> &elements, const PList *parent, Array &list)
{
    list.clear();
    list.reserve(elements.size());
    for (const XmlElement &element : elements) {
        Value value;
        const auto result = ParseValue(element, parent, value);
        if (!result.Success())
            return result;
        list.push_back(std::move(value));
    }
    return Utils::Result<>::Ok();
}

Utils::Result<> PList::ParseValue(const XmlElement &element, const PList *parent, Value &value)
{
    const QString &name = element.Name;
    if (name == QLatin1String("true")) {
        value.Data = true;
    } else if (name == QLatin1String("false")) {
        value.Data = false;
    } else if (name == QLatin1String("string")) {
        value.Data = element.TextContent();
    } else if (name == QLatin1String("integer")) {
        bool ok = false;
        // Surrounding whitespace is trimmed and only base 10 is read, so " 42 " gives 42 while
        // "0x2A" fails.
        const qint64 number = element.TextContent().trimmed().toLongLong(&ok, 10);
        if (!ok)
            return Utils::Result<>::Fail(QStringLiteral("Not an integer: %1").arg(element.TextContent()));
        value.Data = number;
    } else if (name == QLatin1String("real")) {
        bool ok = false;
        // Stored as a float, so only about seven significant digits are kept.
        const float number = element.TextContent().trimmed().toFloat(&ok);
        if (!ok)
            return Utils::Result<>::Fail(QStringLiteral("Not a real number: %1").arg(element.TextContent()));
        value.Data = number;
    } else if (name == QLatin1String("dict")) {
        auto dict = std::make_unique<PList>();
        const auto result = Parse(*dict, element.Children);
        // ParentKey is set after the dict's own entries, so it replaces a parsed key of that name,
        // and it is set even when the nested parse failed.
        if (parent)
            dict->Set(ParentKey, Value{Parent{parent}});
        value.Data = std::move(dict);
        return result;
    } else if (name == QLatin1String("array")) {
        Array list;
        // The enclosing dict is passed on, so a dict inside an array points past the array to that
        // dict.
        const auto result = ParseArray(element.Children, parent, list);
        value.Data = std::move(list);
        return result;
    } else {
        return Utils::Result<>::Fail(QStringLiteral("Unsupported element: %1").arg(name));
    }
    return Utils::Result<>::Ok();
}

void PList::searchIORegistry(std::vector<const PList *> &results, const QString &key, const QString &value) const
{
    // A node with a child list only holds the list: its children are searched and the node itself
    // is never a match.
    if (const Value *children = Get(ChildListKey)) {
        if (const Array *list = children->List())
            for (const Value &child : *list)
                if (const PList *dict = child.Dict())
                    dict->searchIORegistry(results, key, value);
        return;
    }
    // A match is added before the dicts under NestedEntryKey, so results come depth-first, outer
    // before inner.
    if (holdsText(key, value))
        results.push_back(this);
    if (const Value *nested = Get(QString::fromLatin1(UsbListing::NestedEntryKey)))
        if (const PList *dict = nested->Dict())
            dict->searchIORegistry(results, key, value);
}

const PList *PList::findParentByContent(const QString &key, const QString &value) const
{
    // Starts with this dict, so a dict holding the pair returns itself; the walk ends at a dict
    // without ParentKey, such as the root, and then returns null.
    for (const PList *dict = this; dict;) {
        if (dict->holdsText(key, value))
            return dict;
        const Value *parent = dict->Get(ParentKey);
        const Parent *reference = parent ? std::get_if<Parent>(&parent->Data) : nullptr;
        dict = reference ? reference->Target : nullptr;
    }
    return nullptr;
}

bool PList::holdsText(const QString &key, const QString &value) const
{
    const Value *entry = Get(key);
    const QString *text = entry ? entry->String() : nullptr;
    // Only string entries match: an integer 5 never equals the text "5".
    return text && *text == value;
}
