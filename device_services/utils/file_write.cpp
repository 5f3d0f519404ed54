/*
 * Keeps writing the unwritten tail until every byte is taken; a call that takes none fails the
 * whole write.
 */
#include "file_write.h"

namespace Utils {

bool WriteAll(QFileDevice &file, const char *data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const qint64 count = file.write(data + written, size - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace Utils
