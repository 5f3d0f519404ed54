/*
 * Finds the test program's folder and reads whole files, giving empty bytes when a file cannot be
 * opened.
 */
#include "test_paths.h"

#include <QCoreApplication>
#include <QFile>

namespace TestSupport {

QString BinDir()
{
    return QCoreApplication::applicationDirPath();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace TestSupport
