#include "xml_check.h"

#include <QString>

#include <expat.h>

#include <climits>
#include <memory>

namespace XmlCheck {

namespace {

// Expat joins a namespace and a local name with this character. It is not a name character, so no two different
// attributes ever expand to the same text, and it may stand in a URI, so expat refuses no namespace that holds it.
constexpr XML_Char NamespaceSeparator = '!';

struct Parser
{
    XML_Parser parser = nullptr;
    // Why one of our own handlers stopped the parse; null while nothing did.
    QString refusal;
};

void refuse(Parser &state, const QString &reason)
{
    state.refusal = reason;
    XML_StopParser(state.parser, XML_FALSE);
}

bool isVersion(const XML_Char *version)
{
    // 1.0, and any other 1.x, which a reader of XML 1.0 reads as 1.0.
    if (version[0] != '1' || version[1] != '.' || version[2] == '\0')
        return false;
    for (const XML_Char *c = version + 2; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

void onXmlDeclaration(void *data, const XML_Char *version, const XML_Char *encoding, int)
{
    Parser &state = *static_cast<Parser *>(data);
    // Expat passes the version on as written.
    if (version && !isVersion(version))
        refuse(state, QStringLiteral("An XML version other than 1.x is declared"));
    // The text is read as UTF-8 whatever it declares, so any other declaration would be a lie.
    else if (encoding && QString::fromUtf8(encoding).compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) != 0)
        refuse(state, QStringLiteral("An encoding other than UTF-8 is declared"));
}

void onDocumentType(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    // Without a document type no entity can be declared, so none is ever expanded or fetched.
    refuse(*static_cast<Parser *>(data), QStringLiteral("Document type declarations are not allowed"));
}

bool isChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

Utils::Result<> WellFormed(QByteArrayView bytes)
{
    // Expat would take either byte-order mark, or a NUL among the first two bytes, for UTF-16 and switch to it.
    if (bytes.startsWith("\xfe\xff") || bytes.startsWith("\xff\xfe"))
        return Utils::Result<>::Fail(QStringLiteral("The file starts with a UTF-16 byte-order mark"));
    if (bytes.contains('\0'))
        return Utils::Result<>::Fail(QStringLiteral("The file holds a NUL character"));
    if (bytes.size() > INT_MAX)
        return Utils::Result<>::Fail(QStringLiteral("The file is too large"));

    // UTF-8 given here overrides what the document declares; the declaration is checked in its handler.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", NamespaceSeparator), &XML_ParserFree);
    if (!parser)
        return Utils::Result<>::Fail(QStringLiteral("Out of memory for the XML parser"));
    Parser state;
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetXmlDeclHandler(parser.get(), onXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDocumentType);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // All of it in one call: fed in pieces, expat scans a token that spans pieces again with each one.
    if (XML_Parse(parser.get(), bytes.data(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK)
        return Utils::Result<>::Ok();
    QString reason = state.refusal;
    if (reason.isNull()) {
        reason = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get())));
        reason[0] = reason[0].toUpper();
    }
    return Utils::Result<>::Fail(QStringLiteral("%1 at line %2, column %3")
                                     .arg(reason)
                                     .arg(qulonglong(XML_GetCurrentLineNumber(parser.get())))
                                     .arg(qulonglong(XML_GetCurrentColumnNumber(parser.get())) + 1));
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
