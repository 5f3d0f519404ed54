#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>
#include <utility>

class QTcpSocket;

namespace TestSupport {

// What the test server sends back for one request. The defaults give a plain 200 with an exact Content-Length.
struct HttpAnswer
{
    enum class Framing
    {
        ContentLength, // Content-Length header (the body's size unless announcedLength says otherwise)
        Chunked,       // Transfer-Encoding: chunked, one chunk per block
        CloseDelimited // no length at all: the end of the body is the end of the connection
    };

    int status = 200;
    QByteArray body;
    Framing framing = Framing::ContentLength;
    // Sent as Content-Length in place of the body's real size; with Chunked it is sent beside the chunking.
    std::optional<qint64> announcedLength;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Milliseconds before the status line goes out; -1 never answers (the connection stays open and silent).
    int headerDelayMs = 0;
    // The body goes out in blocks of this many bytes (0: all at once), with the given pause between blocks.
    int blockSize = 0;
    int blockDelayMs = 0;
    // Closes the connection once this many body bytes were sent, in the middle of the body (-1: send all of it).
    qint64 cutAfter = -1;

    static HttpAnswer Ok(const QByteArray &body);
    static HttpAnswer Status(int status, const QByteArray &body = QByteArray());
};

// An HTTP/1.1 server on loopback (127.0.0.1, a free port) that answers each path as a test scripted it. Every
// answer closes its connection. Paths without a script answer 404.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit TestHttpServer(QObject *parent = nullptr);

    // The address of a path on this server, e.g. Url("/versions.txt").
    QUrl Url(const QString &path) const;
    QString Address(const QString &path) const;

    void SetAnswer(const QString &path, const HttpAnswer &answer);
    int RequestCount(const QString &path) const;

Q_SIGNALS:
    void RequestReceived(const QString &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void sendHeaders(QTcpSocket *socket, const HttpAnswer &answer);
    void sendBody(QTcpSocket *socket, const HttpAnswer &answer, qint64 offset);
    void finish(QTcpSocket *socket, const HttpAnswer &answer);

    QTcpServer m_server;
    QHash<QString, HttpAnswer> m_answers;
    QHash<QString, int> m_requestCounts;
};

} // namespace TestSupport

Q_DECLARE_METATYPE(TestSupport::HttpAnswer)
