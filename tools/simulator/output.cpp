#include "output.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace Simulator {

void Output::Line(const QString &text) const
{
    write(m_lineFd, text);
}

void Output::Error(const QString &text) const
{
    write(2, text);
}

void Output::write(int fd, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A reader that went away gets nothing more; the run still ends with its own exit code.
        if (written <= 0)
            return;
        done += written;
    }
}

} // namespace Simulator
