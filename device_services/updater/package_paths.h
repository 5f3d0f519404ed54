#pragma once

#include <QString>

#include <optional>

namespace UpdatePackage {

// Entries that are never unpacked (docs/update-package.md): folder entries and empty names, names that end in one
// of the ignored endings (any letter case) and names that begin with the ignored prefix (exactly).
bool IsSkipped(const QString &name);

// Where an archive entry lands under the extraction root: the root joined with the entry's name, every "." and
// ".." resolved. None when that place is not inside the root (the root's path followed by '/'), and for an
// absolute name, which names its own place rather than one under the root.
std::optional<QString> EntryDestination(const QString &root, const QString &name);

} // namespace UpdatePackage
