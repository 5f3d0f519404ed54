#pragma once

#include <QFileDevice>
#include <QtGlobal>

namespace Utils {

// Writes all the bytes or fails with the system's reason in the file's errorString(). A file system that fills up
// midway first takes part of a write without an error; QFileDevice reports that short write with no reason, so the
// rest is written again, which then fails with the system's own ("No space left on device").
bool WriteAll(QFileDevice &file, const char *data, qint64 size);

} // namespace Utils
