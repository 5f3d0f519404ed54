/*
 * Each loopback connection is served once. onReadyRead gathers request bytes on the socket until
 * the head ends, then counts and signals the path. A timer then starts sendHeaders, which hands
 * over to sendBody. sendBody reschedules itself block by block and ends in finish, which closes
 * the connection. Partial request bytes are kept in a dynamic property of the socket. Each delayed
 * step reaches the socket through a QPointer, because a client that disconnects gets its socket
 * deleted before the timer fires.
 */
#include "test_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace TestSupport {

namespace {

const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const char *const RequestProperty = "orbaRequest";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// A cut shortens only the body that is sent. With a 10-byte body and cutAfter 4, four bytes go out
// while Content-Length still announces 10.
QByteArray bodyToSend(const HttpAnswer &answer)
{
    return answer.cutAfter >= 0 ? answer.body.left(answer.cutAfter) : answer.body;
}

} // namespace

HttpAnswer HttpAnswer::Ok(const QByteArray &body)
{
    HttpAnswer answer;
    answer.body = body;
    return answer;
}

HttpAnswer HttpAnswer::Status(int status, const QByteArray &body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    // Port 0 lets the system choose a free port, which Url reads back through serverPort.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test HTTP server cannot listen on loopback: %s", qPrintable(m_server.errorString()));
}

QUrl TestHttpServer::Url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

QString TestHttpServer::Address(const QString &path) const
{
    return Url(path).toString();
}

void TestHttpServer::SetAnswer(const QString &path, const HttpAnswer &answer)
{
    m_answers.insert(path, answer);
}

int TestHttpServer::RequestCount(const QString &path) const
{
    return m_requestCounts.value(path);
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parented to the server, so sockets that are still open are deleted along with it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // The head can arrive over several readyRead signals, so earlier bytes are prepended. Any
    // request body is never looked at.
    const QByteArray request = socket->property(RequestProperty).toByteArray() + socket->readAll();
    const qsizetype headerEnd = request.indexOf(HeaderEnd);
    if (headerEnd < 0) {
        socket->setProperty(RequestProperty, request);
        return;
    }
    // One request per connection: whatever the client sends after it is not read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    // For "GET /a.txt?x=1 HTTP/1.1" the second word is the target, and QUrl::path drops the query,
    // giving "/a.txt". A malformed line counts under the empty path.
    const QList<QByteArray> requestLine = request.left(request.indexOf(LineEnd)).split(' ');
    const QString path = requestLine.size() >= 2 ? QUrl(QString::fromLatin1(requestLine.at(1))).path() : QString();
    // Counted and signalled before any delay, so a request whose answer never comes still counts.
    m_requestCounts[path] += 1;
    const HttpAnswer answer = m_answers.value(path, HttpAnswer::Status(404, QByteArrayLiteral("no such file")));
    Q_EMIT RequestReceived(path);

    if (answer.headerDelayMs < 0)
        return;
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answer.headerDelayMs, this, [this, guarded, answer] {
        if (guarded)
            sendHeaders(guarded, answer);
    });
}

void TestHttpServer::sendHeaders(QTcpSocket *socket, const HttpAnswer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + LineEnd;
    head += "Connection: close" + LineEnd;
    switch (answer.framing) {
    case HttpAnswer::Framing::ContentLength:
        // announcedLength can claim more or fewer bytes than are actually sent.
        head += "Content-Length: " + QByteArray::number(answer.announcedLength.value_or(answer.body.size())) + LineEnd;
        break;
    case HttpAnswer::Framing::Chunked:
        head += "Transfer-Encoding: chunked" + LineEnd;
        if (answer.announcedLength)
            head += "Content-Length: " + QByteArray::number(*answer.announcedLength) + LineEnd;
        break;
    case HttpAnswer::Framing::CloseDelimited:
        break;
    }
    // Scripted headers come after the framing ones, so a test can add a second length or encoding.
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + LineEnd;
    head += LineEnd;
    socket->write(head);
    sendBody(socket, answer, 0);
}

void TestHttpServer::sendBody(QTcpSocket *socket, const HttpAnswer &answer, qint64 offset)
{
    const QByteArray body = bodyToSend(answer);
    // For example, a 10-byte body with blockSize 4 goes out as 4, 4 and 2 bytes from offsets 0, 4
    // and 8, and finish runs once next reaches 10.
    const qint64 size =
        answer.blockSize > 0 ? qMin<qint64>(answer.blockSize, body.size() - offset) : body.size() - offset;
    // An empty block writes nothing, which also keeps a zero-size chunk from ending a chunked body
    // early.
    if (size > 0) {
        const QByteArray block = body.mid(offset, size);
        if (answer.framing == HttpAnswer::Framing::Chunked)
            socket->write(QByteArray::number(block.size(), 16) + LineEnd + block + LineEnd);
        else
            socket->write(block);
    }
    const qint64 next = offset + size;
    if (next >= body.size()) {
        finish(socket, answer);
        return;
    }
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answer.blockDelayMs, this, [this, guarded, answer, next] {
        if (guarded)
            sendBody(guarded, answer, next);
    });
}

void TestHttpServer::finish(QTcpSocket *socket, const HttpAnswer &answer)
{
    // The closing zero chunk is left out after a cut, so a chunked body ends unfinished.
    if (answer.framing == HttpAnswer::Framing::Chunked && answer.cutAfter < 0)
        socket->write("0" + HeaderEnd);
    // Sends what is still queued, then closes: the client sees the bytes and then the end of the connection.
    socket->disconnectFromHost();
}

} // namespace TestSupport
