#pragma once

#include <QString>

#include <optional>

namespace Simulator {

// Checks the XML document at documentPath against the XML schema at schemaPath. Nothing is fetched from the
// network and no external entity is loaded. Returns the reasons when the schema or the document is unusable or
// the document is not valid.
std::optional<QString> CheckAgainstSchema(const QString &schemaPath, const QString &documentPath);

} // namespace Simulator
