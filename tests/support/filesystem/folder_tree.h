#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

// Every file and folder under a folder, relative to it, sorted; folders end in '/', links show their target, so a
// test compares what a step left behind as one list.
QStringList FolderTree(const QString &folder);

} // namespace TestSupport
