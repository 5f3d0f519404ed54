#pragma once

#include "utils/result.h"

#include <QByteArray>
#include <QString>

#include <vector>

// One element of a read XML document: its name, its child elements and the text between them.
class XmlElement
{
public:
    QString Name;
    std::vector<XmlElement> Children;

    // All text inside the element, that of its descendants included, in document order.
    QString TextContent() const;

private:
    friend class XmlDocument;
    void appendTextContent(QString &text) const;

    // The element's own text; m_childOffsets[i] is where in it child i stood.
    QString m_ownText;
    std::vector<qsizetype> m_childOffsets;
};

// A whole XML document read into elements. A document-type declaration is skipped; one that declares entities is
// refused, and no entity other than XML's own is ever expanded. Nesting deeper than MaxDepth is refused, so that
// everything that walks the elements recursively stays bounded.
class XmlDocument
{
public:
    static constexpr int MaxDepth = 100;

    static Utils::Result<XmlDocument> Read(const QByteArray &data);

    const XmlElement &Root() const { return m_root; }

private:
    XmlElement m_root;
};
