#pragma once

#include "utils/result.h"

#include <QString>

// The temporary files that travel with the device tool.
namespace DeviceFiles {

// Makes a new, empty, uniquely named file in the run's temporary folder and gives its path.
Utils::Result<QString> CreateTemporaryFile();

// Writes the text as UTF-8 without a byte-order mark, replacing the file's content.
Utils::Result<> WriteText(const QString &path, const QString &text);

// Deletes the file; fails when it is still there afterwards.
Utils::Result<> Remove(const QString &path);

} // namespace DeviceFiles
