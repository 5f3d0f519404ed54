#include "device_files.h"

#include "utils/file_write.h"
#include "utils/temporary_folder.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace DeviceFiles {

bool CreateTemporaryFile(QString &path, QString &error)
{
    const Utils::Result<QString> file = TemporaryFolder::CreateFile(QStringLiteral("orba-XXXXXX"));
    if (!file.Success()) {
        error = file.Error();
        return false;
    }
    path = file.Data();
    return true;
}

bool WriteText(const QString &path, const QString &text, QString &error)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !Utils::WriteAll(file, bytes.constData(), bytes.size())) {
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
