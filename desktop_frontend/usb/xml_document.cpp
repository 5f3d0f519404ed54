/*
 * Builds an XmlElement tree from XML bytes with QXmlStreamReader, refusing entity declarations,
 * entity references and nesting deeper than MaxDepth. Each element keeps only its own text, plus
 * offsets that record where each child stood in that text. TextContent uses these offsets to
 * rebuild the full text in document order. Tokens other than elements, text and the document type
 * are skipped.
 */
#include "xml_document.h"

#include <QXmlStreamReader>

QString XmlElement::TextContent() const
{
    if (Children.empty())
        return m_ownText;
    QString text;
    appendTextContent(text);
    return text;
}

void XmlElement::appendTextContent(QString &text) const
{
    qsizetype from = 0;
    for (std::size_t i = 0; i < Children.size(); ++i) {
        // For <a>x<b>y</b>z</a>, a's own text is "xz" with child offset 1. The loop appends "x",
        // then b's "y", then the tail "z", giving "xyz".
        text += QStringView(m_ownText).sliced(from, m_childOffsets[i] - from);
        from = m_childOffsets[i];
        Children[i].appendTextContent(text);
    }
    text += QStringView(m_ownText).sliced(from);
}

Utils::Result<XmlDocument> XmlDocument::Read(const QByteArray &data)
{
    using Result = Utils::Result<XmlDocument>;
    QXmlStreamReader reader(data);
    // The open elements, innermost last; each is moved into its parent when it ends.
    std::vector<XmlElement> open;
    XmlDocument document;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                return Result::Fail(QStringLiteral("A document-type declaration that declares entities is refused"));
            break;
        case QXmlStreamReader::EntityReference:
            return Result::Fail(QStringLiteral("Entity references are refused"));
        case QXmlStreamReader::StartElement:
            // The check comes before the push, so at most MaxDepth elements are ever open at once.
            if (open.size() >= static_cast<std::size_t>(MaxDepth))
                return Result::Fail(QStringLiteral("Elements are nested too deeply"));
            open.emplace_back();
            open.back().Name = reader.name().toString();
            break;
        case QXmlStreamReader::Characters:
            // Text outside every element has no owner and is dropped.
            if (!open.empty())
                open.back().m_ownText += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement element = std::move(open.back());
            open.pop_back();
            // An element that ends with nothing open above it is the root.
            if (open.empty()) {
                document.m_root = std::move(element);
                haveRoot = true;
            } else {
                XmlElement &parent = open.back();
                // The parent's text length at this point is the child's position in it, because
                // the child's own text was never added to the parent's.
                parent.m_childOffsets.push_back(parent.m_ownText.size());
                parent.Children.push_back(std::move(element));
            }
            break;
        }
        default:
            break;
        }
    }
    // A reader error ends the loop early, so it is checked before the root, whose absence it may
    // explain.
    if (reader.hasError())
        return Result::Fail(QStringLiteral("Not well-formed XML at line %1, column %2: %3")
                                .arg(reader.lineNumber())
                                .arg(reader.columnNumber())
                                .arg(reader.errorString()));
    if (!haveRoot)
        return Result::Fail(QStringLiteral("The document has no root element"));
    return Result::Ok(std::move(document));
}
