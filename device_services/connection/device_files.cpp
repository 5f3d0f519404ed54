#include "device_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <stdexcept>

namespace DeviceFiles {

bool CreateTemporaryFile(QString &path, QString &error)
{
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("orba-XXXXXX")));
    file.setAutoRemove(false);
    if (!file.open()) {
        error = file.errorString();
        return false;
    }
    path = file.fileName();
    return true;
}

bool WriteText(const QString &path, const QString &text, QString &error)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void Remove(const QString &path)
{
    if (!QFile::remove(path) && QFileInfo::exists(path))
        throw std::runtime_error(QStringLiteral("Cannot delete %1").arg(path).toStdString());
}

} // namespace DeviceFiles
