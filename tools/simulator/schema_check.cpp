/*
 * Validates a settings XML file against an XML schema with libxml2 and gathers every message
 * libxml2 reports into the returned reason. Each libxml2 object is held by a unique_ptr with its
 * matching free function, so an early return releases whatever was made before it. The
 * process-wide error handler is set for the whole check and reset by a scope guard.
 */
#include "schema_check.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <memory>

namespace Simulator {

namespace {

void CollectError(void *userData, xmlErrorPtr error)
{
    auto *errors = static_cast<QStringList *>(userData);
    const QString message = QString::fromUtf8(error->message ? error->message : "unknown error").trimmed();
    errors->append(error->line > 0 ? QStringLiteral("line %1: %2").arg(error->line).arg(message) : message);
}

QString Joined(const QString &head, const QStringList &errors)
{
    // The head "unusable schema s.xsd" with the errors a and b gives "unusable schema s.xsd: a;
    // b".
    return errors.isEmpty() ? head : head + QStringLiteral(": ") + errors.join(QStringLiteral("; "));
}

// Adapts a libxml2 free function into a deleter type, so that Owned<xmlDoc, xmlFreeDoc> frees the
// document when it leaves scope.
template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *pointer) const { Free(pointer); }
};

template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;

} // namespace

std::optional<QString> CheckAgainstSchema(const QString &schemaPath, const QString &documentPath)
{
    if (!QFile::exists(schemaPath))
        return QStringLiteral("schema file not found: %1").arg(schemaPath);
    if (!QFile::exists(documentPath))
        return QStringLiteral("settings file not found: %1").arg(documentPath);

    QStringList errors;
    // The process-wide handler catches what xmlReadFile reports, since the document read has no
    // handler of its own; the guard is declared before the owned objects, so it is destroyed after
    // them and resets the handler on every return.
    xmlSetStructuredErrorFunc(&errors, CollectError);
    const auto restore = qScopeGuard([] { xmlSetStructuredErrorFunc(nullptr, nullptr); });

    Owned<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> parser(
        xmlSchemaNewParserCtxt(QFile::encodeName(schemaPath).constData()));
    if (!parser)
        return QStringLiteral("cannot read the schema %1").arg(schemaPath);
    xmlSchemaSetParserStructuredErrors(parser.get(), CollectError, &errors);
    Owned<xmlSchema, xmlSchemaFree> schema(xmlSchemaParse(parser.get()));
    if (!schema)
        return Joined(QStringLiteral("unusable schema %1").arg(schemaPath), errors);

    Owned<xmlDoc, xmlFreeDoc> document(
        xmlReadFile(QFile::encodeName(documentPath).constData(), nullptr, XML_PARSE_NONET));
    if (!document)
        return Joined(QStringLiteral("settings file is not well-formed XML"), errors);

    Owned<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt> validator(xmlSchemaNewValidCtxt(schema.get()));
    if (!validator)
        return QStringLiteral("cannot check the settings file");
    xmlSchemaSetValidStructuredErrors(validator.get(), CollectError, &errors);
    // A positive result means the document is invalid and a negative one an internal failure; both
    // are reported as not matching the schema.
    if (xmlSchemaValidateDoc(validator.get(), document.get()) != 0)
        return Joined(QStringLiteral("settings file does not match the schema"), errors);
    return std::nullopt;
}

} // namespace Simulator
