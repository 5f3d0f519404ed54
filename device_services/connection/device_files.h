#pragma once

#include <QString>

// The temporary files that travel with the device tool.
namespace DeviceFiles {

// Makes a new, empty, uniquely named file in the run's temporary folder and gives its path.
bool CreateTemporaryFile(QString &path, QString &error);

// Writes the text as UTF-8 without a byte-order mark, replacing the file's content.
bool WriteText(const QString &path, const QString &text, QString &error);

// Deletes the file; throws std::runtime_error when it is still there afterwards.
void Remove(const QString &path);

} // namespace DeviceFiles
