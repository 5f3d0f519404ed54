#pragma once

#include "utils/sha256.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads one HTTP resource into one new local file, streaming the body block by block, and reports the
// percentage written and the end through its two signals. Each signal is raised only while it has a receiver. Use:
// construct, connect, await StartDownload once, then Dispose. It never logs and never deletes a file.
class HttpClientDownloadWithProgress : public QObject
{
    Q_OBJECT

public:
    // Size of the blocks copied from the body to the file.
    static constexpr qint64 BlockSize = 8192;
    // Time allowed from the request until the response headers; the body has no time limit.
    static constexpr int HeaderTimeoutMs = 5000;

    HttpClientDownloadWithProgress(const QString &downloadUrl, const QString &destinationFilePath,
                                   QObject *parent = nullptr);
    ~HttpClientDownloadWithProgress() override;

    // True when the whole body is in the file, false when the server answered with a non-success status (no file
    // is made then). The file is made new: a destination that exists already, a link included, is never opened,
    // and the download fails. Throws TransferError on network, time-out and file errors (with the system's
    // reason); a partial file stays on disk.
    QCoro::Task<bool> StartDownload();
    // Releases the network access manager that StartDownload made, if any.
    void Dispose();

    // What was written to the file: its length and its SHA-256, taken as the body arrived. Both are whole once
    // StartDownload has returned true.
    qint64 BytesWritten() const { return m_bytesWritten; }
    QByteArray Sha256() const { return m_hash->Result(); }

Q_SIGNALS:
    void DownloadProgressChanged(qint32 progressPercentage);
    void DownloadFileCompleted(bool finished, qint32 statusCode, bool success);

private:
    QCoro::Task<bool> DownloadFileFromHttpResponseMessage(QNetworkReply *response);
    QCoro::Task<bool> ProcessContentStream(std::optional<qint64> totalDownloadSize, QNetworkReply *contentStream);
    // The percentage written, raised when it has changed since the last one and someone listens; none without a
    // length.
    void reportProgress(qint64 written, qint64 length, qint32 &lastPercentage);
    // Closes the whole file and reports the download's end.
    void completeFile(QFile &file);

    QString m_downloadUrl;
    QString m_destinationFilePath;
    std::unique_ptr<QNetworkAccessManager> m_httpClient;
    qint64 m_bytesWritten = 0;
    // Shared with the part of the body being hashed on the thread pool, which may outlive a download that failed.
    std::shared_ptr<Utils::Sha256> m_hash = std::make_shared<Utils::Sha256>();
};
