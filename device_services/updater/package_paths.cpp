#include "package_paths.h"

#include <QDir>

namespace UpdatePackage {

std::optional<QString> EntryDestination(const QString &root, const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString rootPrefix = root + QLatin1Char('/');
    const QString destination = QDir::cleanPath(rootPrefix + name);
    if (!destination.startsWith(rootPrefix))
        return std::nullopt;
    return destination;
}

} // namespace UpdatePackage
