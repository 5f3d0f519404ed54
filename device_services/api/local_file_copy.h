#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <memory>

// Copies a local package (a firmware link that names a local file) into one new file, the way a download writes
// it: in blocks, with the same progress, while the calling thread stays free. Opening, reading and writing run on
// the thread pool, one block per trip, so a slow source (a network mount) holds a pool thread, never the caller's.
// Use: construct, connect, await Start once.
class LocalFileCopy : public QObject
{
    Q_OBJECT

public:
    // Size of the blocks copied per trip to the thread pool.
    static constexpr qint64 BlockSize = 256 * 1024;

    LocalFileCopy(const QString &sourcePath, const QString &destinationFilePath, QObject *parent = nullptr);
    ~LocalFileCopy() override;

    // Copies the whole source into the destination. Only a regular file is a source (a device, a pipe or a folder
    // never ends or is no package); the destination is made new and never opened when it exists, a link
    // included. Throws TransferError with the system's reason; a partial file stays on disk.
    QCoro::Task<> Start();

    // What was written: its length and its SHA-256, taken block by block while copying.
    qint64 BytesWritten() const;
    QByteArray Sha256() const;

Q_SIGNALS:
    // The bytes written times 100 divided by the source's size when the copy began, whenever that whole number
    // changes, the first block included; nothing for an empty source.
    void CopyProgressChanged(qint32 progressPercentage);

private:
    struct State;

    QString m_sourcePath;
    QString m_destinationFilePath;
    // Shared with the block in flight on the pool, which may outlive a caller that stops awaiting.
    std::shared_ptr<State> m_state;
};
