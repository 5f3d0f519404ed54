#include "http_client_download_with_progress.h"

#include "reply_progress.h"
#include "transfer_error.h"
#include "utils/file_write.h"

#include <QFile>
#include <QFuture>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <memory>

namespace {

// How much of the body the network layer may hold before it stops reading from the connection; it bounds the
// memory of a download whatever the size of the file. Smaller buffers fall behind curl on loopback (see
// bench/download), larger ones gain nothing.
constexpr qint64 ReadBufferSize = 256 * 1024;
// The body is hashed on the thread pool in parts of this size while the next blocks arrive: on the UI thread the
// SHA-256 would take a quarter of a download's throughput on loopback.
constexpr qsizetype HashPartSize = 256 * 1024;

} // namespace

HttpClientDownloadWithProgress::HttpClientDownloadWithProgress(const QString &downloadUrl,
                                                               const QString &destinationFilePath, QObject *parent)
    : QObject(parent), m_downloadUrl(downloadUrl), m_destinationFilePath(destinationFilePath)
{
}

HttpClientDownloadWithProgress::~HttpClientDownloadWithProgress()
{
    Dispose();
}

void HttpClientDownloadWithProgress::Dispose()
{
    m_httpClient.reset();
}

QCoro::Task<bool> HttpClientDownloadWithProgress::StartDownload()
{
    m_httpClient = std::make_unique<QNetworkAccessManager>();
    // Deleted directly when done: ReplyProgress never resumes inside one of the reply's own signals.
    const std::unique_ptr<QNetworkReply> response(m_httpClient->get(QNetworkRequest(QUrl(m_downloadUrl))));
    response->setReadBufferSize(ReadBufferSize);

    // The time-out covers the request up to the response headers only: a large package may take far longer.
    bool timedOut = false;
    QTimer headerTimeout;
    headerTimeout.setSingleShot(true);
    // Precise: a coarse timer may fire up to 5 % early.
    headerTimeout.setTimerType(Qt::PreciseTimer);
    connect(&headerTimeout, &QTimer::timeout, response.get(), [&timedOut, reply = response.get()] {
        timedOut = true;
        reply->abort();
    });
    headerTimeout.start(HeaderTimeoutMs);
    while (!ReplyProgress::Reached(response.get(), ReplyProgress::Until::Headers))
        co_await ReplyProgress(response.get(), ReplyProgress::Until::Headers);
    headerTimeout.stop();

    if (timedOut)
        throw TransferError(
            QStringLiteral("No answer from %1 within %2 seconds.").arg(m_downloadUrl).arg(HeaderTimeoutMs / 1000));
    if (!response->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw TransferError(QStringLiteral("Cannot download %1: %2").arg(m_downloadUrl, response->errorString()));
    co_return co_await DownloadFileFromHttpResponseMessage(response.get());
}

QCoro::Task<bool> HttpClientDownloadWithProgress::DownloadFileFromHttpResponseMessage(QNetworkReply *response)
{
    const int statusCode = response->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (statusCode < 200 || statusCode > 299) {
        if (isSignalConnected(QMetaMethod::fromSignal(&HttpClientDownloadWithProgress::DownloadFileCompleted)))
            Q_EMIT DownloadFileCompleted(false, statusCode, false);
        co_return false;
    }

    std::optional<qint64> totalDownloadSize;
    const QVariant contentLength = response->header(QNetworkRequest::ContentLengthHeader);
    if (contentLength.isValid())
        totalDownloadSize = contentLength.toLongLong();
    co_return co_await ProcessContentStream(totalDownloadSize, response);
}

QCoro::Task<bool> HttpClientDownloadWithProgress::ProcessContentStream(std::optional<qint64> totalDownloadSize,
                                                                       QNetworkReply *contentStream)
{
    qint64 totalBytesRead = 0;
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint32 lastPercentage = -1;
    const qint64 length = totalDownloadSize.value_or(0);

    QFile file(m_destinationFilePath);
    // Made new (O_CREAT | O_EXCL): a file or link planted at the path is never opened or followed. Unbuffered:
    // each block goes to the file in one write, so no more than one block is held here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw TransferError(QStringLiteral("Cannot create %1: %2").arg(m_destinationFilePath, file.errorString()));

    // One part waits here while the one before it is hashed; parts are hashed one after the other, in order.
    QByteArray unhashed;
    unhashed.reserve(HashPartSize + BlockSize);
    QFuture<void> hashing = QtFuture::makeReadyFuture();
    for (;;) {
        const qint64 bytesRead = contentStream->read(buffer.data(), buffer.size());
        // A reply whose body ended reads -1, one still on its way reads 0.
        if (bytesRead <= 0) {
            if (!contentStream->isFinished()) {
                co_await ReplyProgress(contentStream, ReplyProgress::Until::Data);
                continue;
            }
            // The body ended: either whole, or because the transfer broke off.
            if (contentStream->error() != QNetworkReply::NoError)
                throw TransferError(
                    QStringLiteral("Download of %1 broke off: %2").arg(m_downloadUrl, contentStream->errorString()));
            break;
        }

        if (!Utils::WriteAll(file, buffer.constData(), bytesRead))
            throw TransferError(QStringLiteral("Cannot write %1: %2").arg(m_destinationFilePath, file.errorString()));
        unhashed.append(buffer.constData(), bytesRead);
        if (unhashed.size() >= HashPartSize) {
            co_await hashing;
            hashing = QtConcurrent::run([hash = m_hash, part = std::move(unhashed)] { hash->AddData(part); });
            unhashed = QByteArray();
            unhashed.reserve(HashPartSize + BlockSize);
        }
        totalBytesRead += bytesRead;
        m_bytesWritten = totalBytesRead;
        reportProgress(totalBytesRead, length, lastPercentage);
    }

    co_await hashing;
    m_hash->AddData(unhashed);
    completeFile(file);
    co_return true;
}

void HttpClientDownloadWithProgress::reportProgress(qint64 written, qint64 length, qint32 &lastPercentage)
{
    if (length == 0 ||
        !isSignalConnected(QMetaMethod::fromSignal(&HttpClientDownloadWithProgress::DownloadProgressChanged)))
        return;
    // Not clamped: a body longer than announced reports more than 100.
    const auto percentage = static_cast<qint32>(written * 100 / length);
    if (percentage != lastPercentage) {
        lastPercentage = percentage;
        Q_EMIT DownloadProgressChanged(percentage);
    }
}

void HttpClientDownloadWithProgress::completeFile(QFile &file)
{
    // Closed before the completion is reported, so a receiver may open, copy or delete the file.
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw TransferError(QStringLiteral("Cannot write %1: %2").arg(m_destinationFilePath, file.errorString()));
    if (isSignalConnected(QMetaMethod::fromSignal(&HttpClientDownloadWithProgress::DownloadFileCompleted)))
        Q_EMIT DownloadFileCompleted(true, 200, true);
}
