// Fetches of the update service's version list that a hostile or broken service makes hard: an answer that never
// ends (plain or chunked, from a server on loopback that writes as fast as it can), and the largest lists the client
// takes, shaped to make reading them slow. Prints, per case, how long the fetch took, how far the UI thread's 10 ms
// timer fell behind (the longest hold of the UI thread) and how much the peak memory grew. Goals: an endless answer
// ends as soon as the limit is passed, with the memory bounded; no case holds the UI thread more than 50 ms.
#include "api/api_connection.h"
#include "hold_meter.h"
#include "peak_memory.h"
#include "temporary_home.h"
#include "utils/version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 WriteAhead = 1024 * 1024;

// Answers every request with 200 and a body that never ends, written whenever less than WriteAhead is queued.
class EndlessServer : public QObject
{
public:
    explicit EndlessServer(bool chunked) : m_chunked(chunked)
    {
        QByteArray line = "v1.2.3 https://updates.example/endless.zip\n";
        while (m_block.size() < 64 * 1024)
            m_block += line;
        if (m_chunked)
            m_block = QByteArray::number(m_block.size(), 16) + "\r\n" + m_block + "\r\n";
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->readAll();
            if (socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            socket->write(m_chunked
                              ? "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                              : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            feed(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
    }

    void feed(QTcpSocket *socket)
    {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < WriteAhead)
            socket->write(m_block);
    }

    const bool m_chunked;
    QByteArray m_block;
    QTcpServer m_server;
};

void report(const char *name, double seconds, qint64 holdMs, qint64 cpuMs, qint64 peakGrowthKiB, quint64 firmware)
{
    std::printf("%-34s fetch %7.3f s, longest UI-thread hold %5lld ms (its own CPU %5lld ms), peak memory +%7.1f MiB, "
                "firmware %s\n",
                name, seconds, holdMs, cpuMs, double(peakGrowthKiB) / 1024.0,
                qPrintable(Utils::VersionToString(firmware)));
}

QCoro::Task<> fetch(const char *name, const QString &address)
{
    const qint64 before = peakResidentKiB();
    APIConnection client(address);
    HoldMeter meter;
    QElapsedTimer clock;
    clock.start();
    co_await client.CheckAPI();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 hold = meter.LongestMs();
    const qint64 cpu = meter.LongestCpuMs();
    const qint64 growth = peakResidentKiB() - before;
    // Known offers only: a getter would fetch again while its value is missing.
    const quint64 firmware = co_await client.GetFWVersion();
    report(name, seconds, hold, cpu, growth, firmware);
}

QCoro::Task<> endless(bool chunked)
{
    // The server has a thread of its own, so it writes whatever the client's thread does.
    QThread serverThread;
    serverThread.start();
    QObject context;
    context.moveToThread(&serverThread);
    std::unique_ptr<EndlessServer> server;
    QMetaObject::invokeMethod(
        &context, [&server, chunked] { server = std::make_unique<EndlessServer>(chunked); },
        Qt::BlockingQueuedConnection);
    const QString address = QStringLiteral("http://127.0.0.1:%1/versions.txt").arg(server->Port());
    co_await fetch(chunked ? "endless chunked answer" : "endless plain answer", address);
    QMetaObject::invokeMethod(
        &context, [&server] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}

// Repeats the line made for each index as often as the size allows (the limit unless given).
QByteArray fill(const std::function<QByteArray(int)> &line, qsizetype size = APIConnection::MaxListBytes)
{
    QByteArray list;
    for (int i = 0;; ++i) {
        const QByteArray next = line(i);
        if (list.size() + next.size() > size)
            return list;
        list += next;
    }
}

QCoro::Task<> lists()
{
    struct Shape
    {
        const char *name;
        QByteArray list;
    };
    const std::vector<Shape> shapes = {
        {"1 MiB: empty lines", QByteArray(APIConnection::MaxListBytes, '\n')},
        {"1 MiB: 'x y z' lines", fill([](int) { return QByteArray("x y z\n"); })},
        {"1 MiB: 'app v1.2.3 x' lines", fill([](int) { return QByteArray("app v1.2.3 x\n"); })},
        {"1 MiB: 'v1.2.3 x' lines", fill([](int) { return QByteArray("v1.2.3 x\n"); })},
        {"1 MiB: 'fw v1.2.3 x' lines", fill([](int) { return QByteArray("fw v1.2.3 x\n"); })},
        {"1 MiB: rising versions",
         fill([](int i) { return "v0." + QByteArray::number(i / 256) + "." + QByteArray::number(i % 256) + " x\n"; })},
        {"1 MiB: one line of versions", fill([](int) { return QByteArray("v1.2.3 "); }) + "\n"},
        // The largest lists read on the fetching thread itself.
        {"16 KiB: 'x y z' lines", fill([](int) { return QByteArray("x y z\n"); }, 16 * 1024)},
        {"16 KiB: 'fw v1.2.3 x' lines", fill([](int) { return QByteArray("fw v1.2.3 x\n"); }, 16 * 1024)},
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("versions.txt"));
    for (const Shape &shape : shapes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return;
        file.write(shape.list);
        file.close();
        co_await fetch(shape.name, APIConnection::LocalFilePrefix + path);
    }
}

QCoro::Task<> measure(QString which)
{
    if (which == QLatin1String("plain"))
        co_await endless(false);
    else if (which == QLatin1String("chunked"))
        co_await endless(true);
    else
        co_await lists();
}

} // namespace

int main(int argc, char *argv[])
{
    const TemporaryHome home;
    QCoreApplication application(argc, argv);
    // Started from the event loop, so that a case that ends without waiting still ends the program.
    QCoro::Task<> cases;
    QTimer::singleShot(0, &application, [&cases, which = application.arguments().value(1)] {
        cases = measure(which).then([] { QCoreApplication::quit(); });
    });
    return application.exec();
}
