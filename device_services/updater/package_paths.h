#pragma once

#include <QString>

#include <optional>

namespace UpdatePackage {

// Where an archive entry lands under the extraction root: the root joined with the entry's name, every "." and
// ".." resolved. None when that place is not inside the root (the root's path followed by '/'), and for an
// absolute name, which names its own place rather than one under the root.
std::optional<QString> EntryDestination(const QString &root, const QString &name);

} // namespace UpdatePackage
