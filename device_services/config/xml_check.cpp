#include "xml_check.h"

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace XmlCheck {

namespace {

using Text = std::u32string_view;

const Text XmlNamespace = U"http://www.w3.org/XML/1998/namespace";
const Text XmlnsNamespace = U"http://www.w3.org/2000/xmlns/";

bool isChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isSpace(char32_t c)
{
    return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA;
}

bool isNameStart(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' || c == U':' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStart(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool decodeUtf8(QByteArrayView bytes, std::u32string &text)
{
    text.reserve(size_t(bytes.size()));
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = s[i];
        char32_t c = 0;
        int more = 0;
        char32_t least = 0;
        if (b < 0x80) {
            text.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            more = 1;
            least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            more = 2;
            least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        text.push_back(c);
        i += 1 + more;
    }
    return true;
}

// One start tag's attribute, as written and with its value decoded.
// One start tag's attribute as written; a namespace declaration also has its decoded value kept aside.
struct Attribute
{
    Text name;
    size_t at = 0;
    size_t declaration = 0;
};

// An attribute's namespace (empty: none) and local name.
struct ExpandedName
{
    Text uri;
    Text local;

    bool operator==(const ExpandedName &other) const = default;
    size_t Hash() const
    {
        // FNV-1a over both parts, a separator between them.
        size_t hash = 14695981039346656037ULL;
        for (const Text part : {uri, local}) {
            for (const char32_t c : part)
                hash = (hash ^ c) * 1099511628211ULL;
            hash = (hash ^ 0x110000) * 1099511628211ULL;
        }
        return hash;
    }
};

constexpr size_t Empty = size_t(-1);

// Prefix bindings in scope: each prefix maps to the stack of its bindings, innermost last.
class Namespaces
{
public:
    void Bind(Text prefix, Text uri)
    {
        m_bindings[std::u32string(prefix)].push_back(std::u32string(uri));
        m_undo.push_back(std::u32string(prefix));
    }
    // Marks where the bindings of the element now opened begin.
    size_t Mark() const { return m_undo.size(); }
    void Unwind(size_t mark)
    {
        while (m_undo.size() > mark) {
            const auto found = m_bindings.find(Text(m_undo.back()));
            found->second.pop_back();
            if (found->second.empty())
                m_bindings.erase(found);
            m_undo.pop_back();
        }
    }
    // The namespace of a prefix in scope; null when it is not declared ("xml" always is).
    const std::u32string *Lookup(Text prefix) const
    {
        static const std::u32string xml(XmlNamespace);
        if (prefix == U"xml")
            return &xml;
        const auto found = m_bindings.find(prefix);
        return found == m_bindings.end() ? nullptr : &found->second.back();
    }

private:
    // Looks a prefix up without making a string of it.
    struct PrefixHash
    {
        using is_transparent = void;
        size_t operator()(Text prefix) const { return std::hash<Text>()(prefix); }
    };

    std::unordered_map<std::u32string, std::vector<std::u32string>, PrefixHash, std::equal_to<>> m_bindings;
    std::vector<std::u32string> m_undo;
};

class Checker
{
public:
    explicit Checker(const std::u32string &text) : m_text(text), m_n(text.size())
    {
        // An attribute takes at least five characters (` a=""`). Reserving for that many up front costs address
        // space only, and spares the copying that growing a list of many attributes would take.
        m_attributes.reserve(m_n / 5 + 1);
        m_names.reserve(m_n / 5 + 1);
    }

    Utils::Result<> Run()
    {
        if (document())
            return Utils::Result<>::Ok();
        size_t line = 1;
        size_t column = 1;
        for (size_t k = 0; k < m_errorAt && k < m_n; ++k) {
            if (m_text[k] == U'\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return Utils::Result<>::Fail(QStringLiteral("%1 at line %2, column %3").arg(m_error).arg(line).arg(column));
    }

private:
    bool fail(const QString &message)
    {
        m_error = message;
        m_errorAt = m_i;
        return false;
    }

    char32_t at(size_t offset = 0) const { return m_i + offset < m_n ? m_text[m_i + offset] : 0; }

    bool startsWith(Text literal) const { return Text(m_text).substr(m_i, literal.size()) == literal; }

    bool skip(Text literal)
    {
        if (!startsWith(literal))
            return false;
        m_i += literal.size();
        return true;
    }

    bool skipSpace()
    {
        const size_t start = m_i;
        while (m_i < m_n && isSpace(m_text[m_i]))
            ++m_i;
        return m_i > start;
    }

    bool name(Text &result)
    {
        const size_t start = m_i;
        if (m_i >= m_n || !isNameStart(m_text[m_i]))
            return fail(QStringLiteral("A name was expected"));
        ++m_i;
        while (m_i < m_n && isNameChar(m_text[m_i]))
            ++m_i;
        result = Text(m_text).substr(start, m_i - start);
        return true;
    }

    // A name with at most one colon, which separates two non-empty parts.
    bool qualifiedName(Text &result, Text &prefix, Text &local)
    {
        const size_t start = m_i;
        if (!name(result))
            return false;
        const size_t colon = result.find(U':');
        if (colon == Text::npos) {
            prefix = Text();
            local = result;
            return true;
        }
        prefix = result.substr(0, colon);
        local = result.substr(colon + 1);
        if (prefix.empty() || local.empty() || local.find(U':') != Text::npos || !isNameStart(local.front())) {
            m_i = start;
            return fail(QStringLiteral("A name holds a colon out of place"));
        }
        return true;
    }

    // A character or entity reference after its '&'; the characters it stands for are appended to out.
    bool reference(std::u32string *out)
    {
        if (skip(U"#")) {
            const bool hex = skip(U"x");
            char32_t value = 0;
            size_t digits = 0;
            for (;; ++digits, ++m_i) {
                const char32_t c = at();
                int digit = -1;
                if (c >= U'0' && c <= U'9')
                    digit = int(c - U'0');
                else if (hex && c >= U'a' && c <= U'f')
                    digit = int(c - U'a' + 10);
                else if (hex && c >= U'A' && c <= U'F')
                    digit = int(c - U'A' + 10);
                if (digit < 0)
                    break;
                value = value * (hex ? 16 : 10) + char32_t(digit);
                if (value > 0x10FFFF)
                    return fail(QStringLiteral("A character reference beyond Unicode"));
            }
            if (digits == 0 || !skip(U";"))
                return fail(QStringLiteral("A malformed character reference"));
            if (!isChar(value))
                return fail(QStringLiteral("A reference to a character XML does not allow"));
            if (out)
                out->push_back(value);
            return true;
        }
        Text entity;
        if (!name(entity) || !skip(U";"))
            return fail(QStringLiteral("A malformed entity reference"));
        char32_t value = 0;
        if (entity == U"amp")
            value = U'&';
        else if (entity == U"lt")
            value = U'<';
        else if (entity == U"gt")
            value = U'>';
        else if (entity == U"apos")
            value = U'\'';
        else if (entity == U"quot")
            value = U'"';
        else
            return fail(QStringLiteral("An undeclared entity"));
        if (out)
            out->push_back(value);
        return true;
    }

    bool comment()
    {
        // After "<!--": "--" may only appear in the closing "-->".
        for (; m_i < m_n; ++m_i) {
            if (m_text[m_i] == U'-' && at(1) == U'-') {
                if (at(2) != U'>')
                    return fail(QStringLiteral("'--' inside a comment"));
                m_i += 3;
                return true;
            }
        }
        return fail(QStringLiteral("An unterminated comment"));
    }

    bool processingInstruction()
    {
        // After "<?".
        Text target;
        if (!name(target))
            return false;
        if (target.size() == 3 && (target[0] | 0x20) == U'x' && (target[1] | 0x20) == U'm' &&
            (target[2] | 0x20) == U'l')
            return fail(QStringLiteral("An XML declaration out of place"));
        if (target.find(U':') != Text::npos)
            return fail(QStringLiteral("A processing instruction target holds a colon"));
        if (skip(U"?>"))
            return true;
        if (!skipSpace())
            return fail(QStringLiteral("A malformed processing instruction"));
        const size_t end = Text(m_text).find(U"?>", m_i);
        if (end == Text::npos)
            return fail(QStringLiteral("An unterminated processing instruction"));
        m_i = end + 2;
        return true;
    }

    bool quotedValue(Text &value)
    {
        const char32_t quote = at();
        if (quote != U'"' && quote != U'\'')
            return fail(QStringLiteral("A quoted value was expected"));
        const size_t start = ++m_i;
        while (m_i < m_n && m_text[m_i] != quote)
            ++m_i;
        if (m_i >= m_n)
            return fail(QStringLiteral("An unterminated value"));
        value = Text(m_text).substr(start, m_i - start);
        ++m_i;
        return true;
    }

    bool pseudoAttribute(Text name, Text &value)
    {
        if (!skip(name))
            return false;
        skipSpace();
        if (!skip(U"="))
            return fail(QStringLiteral("'=' was expected"));
        skipSpace();
        return quotedValue(value);
    }

    bool xmlDeclaration()
    {
        // After "<?xml" and before the white space that must follow it.
        Text value;
        if (!skipSpace() || !pseudoAttribute(U"version", value))
            return fail(QStringLiteral("The XML declaration names no version"));
        if (value != U"1.0")
            return fail(QStringLiteral("An XML version other than 1.0"));
        bool spaced = skipSpace();
        if (spaced && startsWith(U"encoding")) {
            if (!pseudoAttribute(U"encoding", value))
                return false;
            std::u32string lower(value);
            for (char32_t &c : lower)
                c = (c >= U'A' && c <= U'Z') ? c + 32 : c;
            // The text is decoded as UTF-8 whatever it declares, so any other declaration would be a lie.
            if (lower != U"utf-8")
                return fail(QStringLiteral("An encoding other than UTF-8 is declared"));
            spaced = skipSpace();
        }
        if (spaced && startsWith(U"standalone")) {
            if (!pseudoAttribute(U"standalone", value))
                return false;
            if (value != U"yes" && value != U"no")
                return fail(QStringLiteral("A malformed standalone declaration"));
            skipSpace();
        }
        if (!skip(U"?>"))
            return fail(QStringLiteral("A malformed XML declaration"));
        return true;
    }

    // Comments, processing instructions and white space outside the document element.
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (skip(U"<!--")) {
                if (!comment())
                    return false;
            } else if (startsWith(U"<?")) {
                m_i += 2;
                if (!processingInstruction())
                    return false;
            } else {
                return true;
            }
        }
    }

    // Checks an attribute value; its decoded text goes to value when one is given.
    bool attributeValue(std::u32string *value)
    {
        const char32_t quote = at();
        if (quote != U'"' && quote != U'\'')
            return fail(QStringLiteral("An attribute value must be quoted"));
        ++m_i;
        for (;;) {
            if (m_i >= m_n)
                return fail(QStringLiteral("An unterminated attribute value"));
            const char32_t c = m_text[m_i];
            if (c == quote) {
                ++m_i;
                return true;
            }
            if (c == U'<')
                return fail(QStringLiteral("'<' inside an attribute value"));
            if (c == U'&') {
                ++m_i;
                if (!reference(value))
                    return false;
                continue;
            }
            // A line end (CR LF counts as one) and other white space become one space each in the value; a
            // declared namespace compares that way.
            if (value) {
                if (c == U'\r' && at(1) == U'\n')
                    ++m_i;
                value->push_back(isSpace(c) ? U' ' : c);
            }
            ++m_i;
        }
    }

    bool declareNamespaces()
    {
        for (const Attribute &attribute : m_attributes) {
            const Text &name = attribute.name;
            if (name != U"xmlns" && name.substr(0, 6) != U"xmlns:")
                continue;
            const Text uri = m_declarations[attribute.declaration];
            if (name == U"xmlns") {
                if (uri == XmlNamespace || uri == XmlnsNamespace)
                    return failAt(attribute.at, QStringLiteral("A reserved namespace made the default"));
                m_namespaces.Bind(Text(), uri);
            } else if (name.substr(0, 6) == U"xmlns:") {
                const Text prefix = name.substr(6);
                if (prefix == U"xmlns")
                    return failAt(attribute.at, QStringLiteral("The prefix xmlns declared"));
                if ((prefix == U"xml") != (uri == XmlNamespace) || uri == XmlnsNamespace)
                    return failAt(attribute.at, QStringLiteral("A reserved namespace bound"));
                if (uri.empty())
                    return failAt(attribute.at, QStringLiteral("A namespace prefix bound to nothing"));
                m_namespaces.Bind(prefix, uri);
            }
        }
        return true;
    }

    bool failAt(size_t position, const QString &message)
    {
        m_i = position;
        return fail(message);
    }

    // No attribute twice, by its namespace and local name (which also catches one name written twice). A few
    // attributes are compared pairwise; more go through a table with open addressing, so any count takes time
    // linear in it.
    bool uniqueAttributes()
    {
        const std::vector<Attribute> &attributes = m_attributes;
        std::vector<ExpandedName> &names = m_names;
        names.clear();
        for (const Attribute &attribute : attributes) {
            const size_t colon = attribute.name.find(U':');
            if (colon == Text::npos) {
                // Unprefixed: no namespace, except the default declaration, which lives with the other ones.
                names.push_back(attribute.name == U"xmlns" ? ExpandedName{XmlnsNamespace, Text()}
                                                           : ExpandedName{Text(), attribute.name});
                continue;
            }
            const Text prefix = attribute.name.substr(0, colon);
            const Text local = attribute.name.substr(colon + 1);
            if (prefix == U"xmlns") {
                names.push_back(ExpandedName{XmlnsNamespace, local});
                continue;
            }
            const std::u32string *uri = m_namespaces.Lookup(prefix);
            if (!uri)
                return failAt(attribute.at, QStringLiteral("An undeclared namespace prefix"));
            names.push_back(ExpandedName{*uri, local});
        }
        const auto twice = [&](size_t a) {
            return failAt(attributes[a].at, QStringLiteral("An attribute given twice"));
        };
        if (names.size() <= 8) {
            for (size_t a = 0; a < names.size(); ++a) {
                for (size_t b = 0; b < a; ++b) {
                    if (names[a] == names[b])
                        return twice(a);
                }
            }
            return true;
        }
        size_t tableSize = 16;
        while (tableSize < 2 * names.size())
            tableSize *= 2;
        std::vector<size_t> &table = m_table;
        table.assign(tableSize, Empty);
        for (size_t a = 0; a < names.size(); ++a) {
            for (size_t slot = names[a].Hash() & (tableSize - 1);; slot = (slot + 1) & (tableSize - 1)) {
                if (table[slot] == Empty) {
                    table[slot] = a;
                    break;
                }
                if (names[table[slot]] == names[a])
                    return twice(a);
            }
        }
        return true;
    }

    struct Open
    {
        Text name;
        size_t namespaces = 0;
    };

    // After "<": the start tag's name, attributes and end. Pushes the element when it has content.
    bool startTag(std::vector<Open> &open)
    {
        Text name;
        Text prefix;
        Text local;
        const size_t nameAt = m_i;
        if (!qualifiedName(name, prefix, local))
            return false;
        // Kept between tags, so many attributes cost their memory once.
        m_attributes.clear();
        m_declarations.clear();
        for (;;) {
            const bool spaced = skipSpace();
            if (skip(U"/>") || skip(U">"))
                break;
            if (m_i >= m_n)
                return fail(QStringLiteral("An unterminated start tag"));
            if (!spaced)
                return fail(QStringLiteral("White space was expected between attributes"));
            Attribute attribute;
            attribute.at = m_i;
            Text attributePrefix;
            Text attributeLocal;
            if (!qualifiedName(attribute.name, attributePrefix, attributeLocal))
                return false;
            skipSpace();
            if (!skip(U"="))
                return fail(QStringLiteral("'=' was expected after an attribute name"));
            skipSpace();
            const bool declaration = attribute.name == U"xmlns" || attribute.name.substr(0, 6) == U"xmlns:";
            if (declaration) {
                attribute.declaration = m_declarations.size();
                m_declarations.emplace_back();
            }
            if (!attributeValue(declaration ? &m_declarations.back() : nullptr))
                return false;
            m_attributes.push_back(attribute);
        }
        const bool empty = m_text[m_i - 2] == U'/' && m_text[m_i - 1] == U'>';
        const size_t mark = m_namespaces.Mark();
        if (!declareNamespaces() || !uniqueAttributes())
            return false;
        if (prefix == U"xmlns")
            return failAt(nameAt, QStringLiteral("An element in the xmlns namespace"));
        if (!prefix.empty() && !m_namespaces.Lookup(prefix))
            return failAt(nameAt, QStringLiteral("An undeclared namespace prefix"));
        if (empty)
            m_namespaces.Unwind(mark);
        else
            open.push_back(Open{name, mark});
        return true;
    }

    bool characterData()
    {
        for (; m_i < m_n; ++m_i) {
            const char32_t c = m_text[m_i];
            if (c == U'<' || c == U'&')
                return true;
            if (c == U']' && at(1) == U']' && at(2) == U'>')
                return fail(QStringLiteral("']]>' in text"));
        }
        return true;
    }

    // From the document element's "<" to its end tag, without recursion, so any depth is fine.
    bool element()
    {
        std::vector<Open> open;
        ++m_i;
        if (!startTag(open))
            return false;
        while (!open.empty()) {
            if (m_i >= m_n)
                return fail(QStringLiteral("The document ends inside an element"));
            if (skip(U"</")) {
                Text endName;
                if (!name(endName))
                    return false;
                if (endName != open.back().name)
                    return fail(QStringLiteral("An end tag that does not match its start tag"));
                skipSpace();
                if (!skip(U">"))
                    return fail(QStringLiteral("A malformed end tag"));
                m_namespaces.Unwind(open.back().namespaces);
                open.pop_back();
            } else if (skip(U"<!--")) {
                if (!comment())
                    return false;
            } else if (skip(U"<![CDATA[")) {
                const size_t end = Text(m_text).find(U"]]>", m_i);
                if (end == Text::npos)
                    return fail(QStringLiteral("An unterminated CDATA section"));
                m_i = end + 3;
            } else if (startsWith(U"<?")) {
                m_i += 2;
                if (!processingInstruction())
                    return false;
            } else if (startsWith(U"<!")) {
                return fail(QStringLiteral("Markup declarations are not allowed"));
            } else if (skip(U"<")) {
                if (!startTag(open))
                    return false;
            } else if (skip(U"&")) {
                if (!reference(nullptr))
                    return false;
            } else if (!characterData()) {
                return false;
            }
        }
        return true;
    }

    bool document()
    {
        if (at() == 0xFEFF)
            ++m_i;
        if (startsWith(U"<?xml") && isSpace(at(5))) {
            m_i += 5;
            if (!xmlDeclaration())
                return false;
        }
        if (!misc())
            return false;
        if (startsWith(U"<!DOCTYPE"))
            return fail(QStringLiteral("Document type declarations are not allowed"));
        if (m_i >= m_n)
            return fail(QStringLiteral("No document element found"));
        if (at() != U'<')
            return fail(QStringLiteral("Text outside the document element"));
        if (!element() || !misc())
            return false;
        if (m_i < m_n) {
            if (at() == U'<' && isNameStart(at(1)))
                return fail(QStringLiteral("More than one document element"));
            return fail(QStringLiteral("Text outside the document element"));
        }
        return true;
    }

    const std::u32string &m_text;
    const size_t m_n;
    size_t m_i = 0;
    QString m_error;
    size_t m_errorAt = 0;
    Namespaces m_namespaces;
    std::vector<Attribute> m_attributes;
    std::vector<std::u32string> m_declarations;
    std::vector<ExpandedName> m_names;
    std::vector<size_t> m_table;
};

} // namespace

Utils::Result<> WellFormed(QByteArrayView bytes)
{
    std::u32string text;
    if (!decodeUtf8(bytes, text))
        return Utils::Result<>::Fail(QStringLiteral("The file is not UTF-8 text"));
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == 0)
            return Utils::Result<>::Fail(QStringLiteral("The file holds a NUL character"));
    }
    for (size_t k = 0; k < text.size(); ++k) {
        if (!isChar(text[k]))
            return Utils::Result<>::Fail(QStringLiteral("A character XML does not allow (U+%1) at offset %2")
                                             .arg(quint32(text[k]), 4, 16, QLatin1Char('0'))
                                             .arg(k));
    }
    return Checker(text).Run();
}

bool IsXmlText(const QString &text)
{
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c.isHighSurrogate() && k + 1 < text.size() && text.at(k + 1).isLowSurrogate()) {
            ++k;
            continue;
        }
        if (c.isSurrogate() || !isChar(c.unicode()))
            return false;
    }
    return true;
}

} // namespace XmlCheck
