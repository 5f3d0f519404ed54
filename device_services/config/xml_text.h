#pragma once

#include <QString>

#include <pugixml.hpp>

namespace XmlText {

// The element's whole text content: every text and CDATA section below it, in document order; never null.
QString InnerText(const pugi::xml_node &element);

// Replaces everything inside the element by one text.
void SetInnerText(pugi::xml_node &element, const QString &text);

// Removes the element with everything inside it.
void Remove(pugi::xml_node element);

} // namespace XmlText
