#include "package_paths.h"

#include <QDir>

#include <array>

namespace {

// Release notes and editor or download leftovers that never go to the device; matched at the end of an entry's
// full path, in any letter case.
const std::array<QString, 6> IgnoredEndings = {QStringLiteral(".txt"), QStringLiteral(".pdf"),
                                               QStringLiteral(".tmp"), QStringLiteral(".html"),
                                               QStringLiteral(".bak"), QStringLiteral(".orig")};
// The resource-fork folder that some archivers add beside the real content; matched exactly.
const QString IgnoredPrefix = QStringLiteral("__MACOSX/");

} // namespace

namespace UpdatePackage {

bool IsSkipped(const QString &name)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || name.startsWith(IgnoredPrefix))
        return true;
    for (const QString &ending : IgnoredEndings) {
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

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
