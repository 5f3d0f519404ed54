/*
 * Lists every entry below a folder, hidden and system ones included, as a path relative to it,
 * sorted so that the order in which the iterator visits entries does not matter.
 */
#include "folder_tree.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace TestSupport {

QStringList FolderTree(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString line = QDir(folder).relativeFilePath(path);
        // Tested first, so a link to a folder shows its target and no slash.
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isDir())
            line += QLatin1Char('/');
        found << line;
    }
    found.sort();
    return found;
}

} // namespace TestSupport
