#include "local_file_copy.h"

#include "transfer_error.h"
#include "utils/sha256.h"
#include "utils/system_reason.h"

#include <QFile>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Touched by one block at a time: each trip to the pool is awaited before the next one starts.
struct LocalFileCopy::State
{
    int source = -1;
    int destination = -1;
    qint64 sourceSize = 0;
    qint64 bytesWritten = 0;
    Utils::Sha256 hash;
    QByteArray buffer;
    QString error;

    ~State()
    {
        if (source >= 0)
            ::close(source);
        if (destination >= 0)
            ::close(destination);
    }

    bool open(const QString &sourcePath, const QString &destinationPath)
    {
        // Non-blocking, so that opening a pipe does not wait for a writer before it is refused.
        source = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (source < 0) {
            error = QStringLiteral("Cannot read %1: %2").arg(sourcePath, Utils::SystemReason(errno));
            return false;
        }
        struct stat status;
        if (::fstat(source, &status) != 0) {
            error = QStringLiteral("Cannot read %1: %2").arg(sourcePath, Utils::SystemReason(errno));
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = QStringLiteral("Cannot copy %1: it is not a regular file").arg(sourcePath);
            return false;
        }
        sourceSize = status.st_size;
        destination = ::open(QFile::encodeName(destinationPath).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (destination < 0) {
            error = QStringLiteral("Cannot create %1: %2").arg(destinationPath, Utils::SystemReason(errno));
            return false;
        }
        buffer.resize(BlockSize);
        return true;
    }

    // The bytes of one block copied, 0 at the source's end, -1 on an error.
    qint64 copyBlock(const QString &sourcePath, const QString &destinationPath)
    {
        qint64 count;
        do {
            count = ::read(source, buffer.data(), size_t(buffer.size()));
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            error = QStringLiteral("Cannot read %1: %2").arg(sourcePath, Utils::SystemReason(errno));
            return -1;
        }
        for (qint64 written = 0; written < count;) {
            const ssize_t step = ::write(destination, buffer.constData() + written, size_t(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                error = QStringLiteral("Cannot write %1: %2").arg(destinationPath, Utils::SystemReason(errno));
                return -1;
            }
            written += step;
        }
        hash.AddData(QByteArrayView(buffer.constData(), count));
        bytesWritten += count;
        return count;
    }

    bool close(const QString &destinationPath)
    {
        const int descriptor = destination;
        destination = -1;
        if (::close(descriptor) != 0) {
            error = QStringLiteral("Cannot write %1: %2").arg(destinationPath, Utils::SystemReason(errno));
            return false;
        }
        return true;
    }
};

LocalFileCopy::LocalFileCopy(const QString &sourcePath, const QString &destinationFilePath, QObject *parent)
    : QObject(parent), m_sourcePath(sourcePath), m_destinationFilePath(destinationFilePath),
      m_state(std::make_shared<State>())
{
}

LocalFileCopy::~LocalFileCopy() = default;

QCoro::Task<> LocalFileCopy::Start()
{
    const std::shared_ptr<State> state = m_state;
    const QString source = m_sourcePath;
    const QString destination = m_destinationFilePath;
    // Each trip is started in a statement of its own: g++ 12 may destroy a temporary (here the job with its
    // captures) twice when it lives in a co_await expression.
    QFuture<bool> opened = QtConcurrent::run([state, source, destination] { return state->open(source, destination); });
    if (!co_await opened)
        throw TransferError(state->error);

    qint32 lastPercentage = -1;
    for (;;) {
        QFuture<qint64> block =
            QtConcurrent::run([state, source, destination] { return state->copyBlock(source, destination); });
        const qint64 count = co_await block;
        if (count < 0)
            throw TransferError(state->error);
        if (count == 0)
            break;
        if (state->sourceSize != 0) {
            // Not clamped, like the download: a source that grows while it is copied reports more than 100.
            const auto percentage = static_cast<qint32>(state->bytesWritten * 100 / state->sourceSize);
            if (percentage != lastPercentage) {
                lastPercentage = percentage;
                Q_EMIT CopyProgressChanged(percentage);
            }
        }
    }
    if (!state->close(destination))
        throw TransferError(state->error);
}

qint64 LocalFileCopy::BytesWritten() const
{
    return m_state->bytesWritten;
}

QByteArray LocalFileCopy::Sha256() const
{
    return m_state->hash.Result();
}
