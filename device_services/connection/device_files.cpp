/*
 * Creates, fills and deletes the device tool's temporary files, reporting each failure as a
 * Utils::Result with a message rather than throwing.
 */
#include "device_files.h"

#include "utils/file_write.h"
#include "utils/temporary_folder.h"

#include <QFile>
#include <QFileInfo>

namespace DeviceFiles {

Utils::Result<QString> CreateTemporaryFile()
{
    return TemporaryFolder::CreateFile(QStringLiteral("orba-XXXXXX"));
}

Utils::Result<> WriteText(const QString &path, const QString &text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !Utils::WriteAll(file, bytes.constData(), bytes.size()))
        return Utils::Result<>::Fail(file.errorString());
    return Utils::Result<>::Ok();
}

Utils::Result<> Remove(const QString &path)
{
    // A file that is already gone counts as deleted: only a failed remove that leaves the file in
    // place is an error.
    if (!QFile::remove(path) && QFileInfo::exists(path))
        return Utils::Result<>::Fail(QStringLiteral("Cannot delete %1").arg(path));
    return Utils::Result<>::Ok();
}

} // namespace DeviceFiles
