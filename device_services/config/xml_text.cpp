#include "xml_text.h"

namespace XmlText {

QString InnerText(const pugi::xml_node &element)
{
    QByteArray text;
    // Walks without recursion, so a deeply nested node cannot exhaust the stack.
    pugi::xml_node current = element.first_child();
    while (current) {
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata)
            text += current.value();
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current != element && !current.next_sibling())
            current = current.parent();
        if (current == element)
            break;
        current = current.next_sibling();
    }
    // An element without text holds the empty text, which is not the same as no value.
    const QString decoded = QString::fromUtf8(text);
    return decoded.isNull() ? QStringLiteral("") : decoded;
}

namespace {

// pugixml frees a subtree recursively, which a deeply nested one would overflow the stack with: the deepest
// nodes go first here, one leaf at a time, so each removal has nothing below it.
void removeChildren(const pugi::xml_node &element)
{
    pugi::xml_node current = element;
    while (current.first_child() || current != element) {
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        pugi::xml_node parent = current.parent();
        parent.remove_child(current);
        current = parent;
    }
}

} // namespace

void Remove(pugi::xml_node element)
{
    removeChildren(element);
    element.parent().remove_child(element);
}

void SetInnerText(pugi::xml_node &element, const QString &text)
{
    removeChildren(element);
    if (!text.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

} // namespace XmlText
