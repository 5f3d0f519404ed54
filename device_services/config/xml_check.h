#pragma once

#include "utils/result.h"

#include <QByteArrayView>

namespace XmlCheck {

// Whether the bytes are one well-formed XML 1.0 document (with namespaces) in UTF-8, without a document type
// declaration, as expat reads it: names from the fourth edition's characters, any 1.x version read as 1.0. Fails
// with the reason and its line and column. Takes time linear in the size, whatever the shape.
Utils::Result<> WellFormed(QByteArrayView bytes);

// Whether every character of the text may appear in an XML 1.0 document (as itself or as a reference).
bool IsXmlText(const QString &text);

} // namespace XmlCheck
