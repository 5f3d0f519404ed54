#include "test_data.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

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

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

} // namespace TestSupport
