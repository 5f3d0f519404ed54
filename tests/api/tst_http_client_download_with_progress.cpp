/*
 * Exercises HttpClientDownloadWithProgress against a local TestHttpServer that plays scripted
 * answers: status codes, framing, delays, cuts and redirects. init() gives each test, and each
 * data row, a fresh server and temporary folder. A test builds a download for a URL and a
 * destination, spies on its progress and completion signals, drives StartDownload() to its end
 * with AwaitTask, then checks the result, the signals and the file on disk. A refused status makes
 * the awaited result false with exactly one completion signal, while broken transfers, refused
 * connections, bad destinations and a silent server throw TransferError and emit no completion.
 */
#include "api/http_client_download_with_progress.h"
#include "api/transfer_error.h"
#include "await_task.h"
#include "http/test_http_server.h"
#include "test_data.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::HttpAnswer;
using TestSupport::TestHttpServer;

namespace {

// Takes the first argument of each recorded emission as an int, in emission order; a spy that saw
// nothing gives an empty list.
QList<int> percentages(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values.append(arguments.at(0).toInt());
    return values;
}

// True when this process holds the file open (Linux: one of its descriptors points at it).
bool openHere(const QString &path)
{
    // Each entry in /proc/self/fd is a link to the resolved path of what the descriptor holds, so
    // the given path is canonicalised before comparing.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QFileInfoList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System);
    for (const QFileInfo &descriptor : descriptors) {
        if (descriptor.symLinkTarget() == canonical)
            return true;
    }
    return false;
}

// The answer is taken by value, so the caller's copy keeps its own framing and table rows can
// share one base answer.
HttpAnswer withFraming(HttpAnswer answer, HttpAnswer::Framing framing)
{
    answer.framing = framing;
    return answer;
}

} // namespace

class TestHttpClientDownloadWithProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void downloads_data();
    void downloads();
    void refusedStatus_data();
    void refusedStatus();
    void progressOnChangeOnly();
    void bodyLongerThanAnnounced();
    void withoutReceivers();
    void refusesExistingDestination_data();
    void refusesExistingDestination();
    void fingerprint_data();
    void fingerprint();
    void followsRedirect();
    void brokenTransfer_data();
    void brokenTransfer();
    void connectionRefused();
    void unwritableDestination();
    void headerTimeout();

private:
    // Every test writes to the same name, but init() makes a new folder each time, so the file
    // never exists at the start.
    QString destination() const { return m_folder->filePath(QStringLiteral("package.zip")); }

    // Both are replaced in init(); assigning the new unique_ptr destroys the previous server and
    // folder, and the folder removes its contents.
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Qt Test calls this before every test function and every data row, so no state carries over
// between rows.
void TestHttpClientDownloadWithProgress::init()
{
    m_server = std::make_unique<TestHttpServer>();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// Pairs each answer with whether percentages are expected: only rows where the client knows a
// non-zero total length expect them.
void TestHttpClientDownloadWithProgress::downloads_data()
{
    QTest::addColumn<HttpAnswer>("answer");
    QTest::addColumn<bool>("progressExpected");

    const QByteArray body = TestSupport::RandomBytes(100000);
    QTest::newRow("exact length") << HttpAnswer::Ok(body) << true;
    QTest::newRow("no length") << withFraming(HttpAnswer::Ok(body), HttpAnswer::Framing::CloseDelimited) << false;
    QTest::newRow("chunked without length") << withFraming(HttpAnswer::Ok(body), HttpAnswer::Framing::Chunked) << false;
    // A zero length gives no total to divide by, so no percentage is expected even though the
    // download succeeds.
    QTest::newRow("empty body, length 0") << HttpAnswer::Ok(QByteArray()) << false;
    QTest::newRow("203 is a success") << HttpAnswer::Status(203, body) << true;
    QTest::newRow("204 without a body") << HttpAnswer::Status(204) << false;
    // 40000 bytes in 5000-byte blocks 20 ms apart gives eight separate arrivals, so several rising
    // percentages are seen.
    HttpAnswer slow = HttpAnswer::Ok(TestSupport::RandomBytes(40000));
    slow.blockSize = 5000;
    slow.blockDelayMs = 20;
    QTest::newRow("slow body") << slow << true;
    HttpAnswer slowChunks = withFraming(slow, HttpAnswer::Framing::Chunked);
    // Chunked framing normally carries no total; setting the announced length to the body size
    // gives the client one, so progress is expected.
    slowChunks.announcedLength = slow.body.size();
    QTest::newRow("chunked with length") << slowChunks << true;
    HttpAnswer late = HttpAnswer::Ok(body);
    // A one-second pause before the headers stays inside the header wait that headerTimeout
    // exercises, so this must still succeed.
    late.headerDelayMs = 1000;
    QTest::newRow("headers after a second") << late << true;
}

void TestHttpClientDownloadWithProgress::downloads()
{
    QFETCH(HttpAnswer, answer);
    QFETCH(bool, progressExpected);
    m_server->SetAnswer(QStringLiteral("/fw.zip"), answer);

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy progress(&download, &HttpClientDownloadWithProgress::DownloadProgressChanged);
    bool fileClosedOnCompletion = false;
    QList<QVariantList> completions;
    // The handler runs at the moment of completion, so it checks there that the file is already
    // complete and no descriptor of this process holds it.
    connect(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted, this,
            [&](bool finished, qint32 status, bool success) {
                completions.append({finished, status, success});
                // The file is whole and closed by now: a receiver may take it away.
                fileClosedOnCompletion = !openHere(destination()) && TestSupport::ReadAll(destination()) == answer.body;
            });

    QVERIFY(AwaitTask(download.StartDownload()));
    download.Dispose();

    // Exactly one completion, and it carries 200 even in the 203 and 204 rows, so those checks
    // rest on the reported status staying 200.
    QCOMPARE(completions, QList<QVariantList>({{true, 200, true}}));
    QVERIFY(fileClosedOnCompletion);
    QVERIFY(QFile::exists(destination()));
    QCOMPARE(TestSupport::ReadAll(destination()), answer.body);
    const QList<int> reported = percentages(progress);
    if (!progressExpected) {
        QVERIFY(reported.isEmpty());
        return;
    }
    QVERIFY(!reported.isEmpty());
    QCOMPARE(reported.last(), 100);
    // Each value must exceed the one before, so a repeated percentage fails here; the last must be
    // exactly 100.
    for (qsizetype i = 1; i < reported.size(); ++i)
        QVERIFY2(reported.at(i) > reported.at(i - 1), "percentages must rise strictly");
}

void TestHttpClientDownloadWithProgress::refusedStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

void TestHttpClientDownloadWithProgress::refusedStatus()
{
    QFETCH(int, status);
    m_server->SetAnswer(QStringLiteral("/fw.zip"), HttpAnswer::Status(status, QByteArrayLiteral("go away")));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy progress(&download, &HttpClientDownloadWithProgress::DownloadProgressChanged);
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    // A non-success status makes the awaited result false instead of throwing, with a single
    // completion (false, status, false), no progress and no file created.
    const bool result = AwaitTask(download.StartDownload());

    QVERIFY(!result);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.at(0), QVariantList({false, status, false}));
    QVERIFY(progress.isEmpty());
    QVERIFY(!QFile::exists(destination()));
}

// 24 MiB is 25165824 bytes; times 100 it exceeds 2147483647 once about 21474837 bytes are written,
// near 85 percent, so signed 32-bit arithmetic would break the later values.
void TestHttpClientDownloadWithProgress::progressOnChangeOnly()
{
    // 24 MiB in 8 KiB blocks: 3072 blocks, but each whole percent is reported once, starting at 0. Bytes written
    // times 100 passes 32 bits here, so only 64-bit arithmetic gets the later percentages right.
    const QByteArray body = TestSupport::RandomBytes(24 * 1024 * 1024);
    m_server->SetAnswer(QStringLiteral("/big.zip"), HttpAnswer::Ok(body));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/big.zip")), destination());
    QSignalSpy progress(&download, &HttpClientDownloadWithProgress::DownloadProgressChanged);
    QVERIFY(AwaitTask(download.StartDownload()));

    // The whole expected series is 0 to 100 with no gaps or repeats, 101 emissions in all.
    QList<int> expected;
    for (int percent = 0; percent <= 100; ++percent)
        expected.append(percent);
    QCOMPARE(percentages(progress), expected);
    QCOMPARE(QFileInfo(destination()).size(), body.size());
    QVERIFY(TestSupport::ReadAll(destination()) == body);
}

void TestHttpClientDownloadWithProgress::bodyLongerThanAnnounced()
{
    // The chunks carry the body, so the client reads all of it, while the announced length is a quarter of it.
    HttpAnswer answer = withFraming(HttpAnswer::Ok(TestSupport::RandomBytes(4 * 8192)), HttpAnswer::Framing::Chunked);
    // 32768 bytes arrive against 8192 announced, so the last percentage is 32768 × 100 / 8192 =
    // 400: nothing limits it to 100.
    answer.announcedLength = 8192;
    m_server->SetAnswer(QStringLiteral("/fw.zip"), answer);

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy progress(&download, &HttpClientDownloadWithProgress::DownloadProgressChanged);
    QVERIFY(AwaitTask(download.StartDownload()));

    QCOMPARE(TestSupport::ReadAll(destination()), answer.body);
    const QList<int> reported = percentages(progress);
    QVERIFY(!reported.isEmpty());
    QCOMPARE(reported.last(), 400);
}

// No spies or connections at all: emitting with no receivers must neither fail a good download nor
// create a file for a refused one.
void TestHttpClientDownloadWithProgress::withoutReceivers()
{
    const QByteArray body = TestSupport::RandomBytes(50000);
    m_server->SetAnswer(QStringLiteral("/fw.zip"), HttpAnswer::Ok(body));
    m_server->SetAnswer(QStringLiteral("/gone.zip"), HttpAnswer::Status(404));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QVERIFY(AwaitTask(download.StartDownload()));
    QCOMPARE(TestSupport::ReadAll(destination()), body);

    HttpClientDownloadWithProgress refused(m_server->Address(QStringLiteral("/gone.zip")),
                                           m_folder->filePath(QStringLiteral("other.zip")));
    QVERIFY(!AwaitTask(refused.StartDownload()));
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("other.zip"))));
}

void TestHttpClientDownloadWithProgress::refusesExistingDestination_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file elsewhere") << "link";
    QTest::newRow("a link to nothing") << "dangling";
}

// Three kinds of existing destination: a regular file, a link to a file in another folder, and a
// link to a path that does not exist.
void TestHttpClientDownloadWithProgress::refusesExistingDestination()
{
    QFETCH(QString, kind);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    if (kind == "file" || kind == "link") {
        QFile existing(kind == "file" ? destination() : target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(QByteArray(100000, 'x'));
    }
    // Makes the destination a symbolic link pointing at target, in the "link" and "dangling" rows.
    if (kind != "file")
        QVERIFY(QFile::link(target, destination()));
    m_server->SetAnswer(QStringLiteral("/fw.zip"), HttpAnswer::Ok(QByteArrayLiteral("short package")));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    QString message;
    // If nothing is thrown the message stays null, and the comparison below fails.
    try {
        AwaitTask(download.StartDownload());
    } catch (const TransferError &error) {
        message = error.Message();
    }

    QCOMPARE(message, QStringLiteral("Cannot create %1: File exists").arg(destination()));
    QVERIFY(completed.isEmpty());
    // What was there is untouched, and nothing was made through the link.
    QCOMPARE(QFileInfo(destination()).isSymLink(), kind != "file");
    // A dangling link's target still not existing shows the client did not create a file through
    // the link.
    if (kind == "dangling")
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(TestSupport::ReadAll(kind == "file" ? destination() : target), QByteArray(100000, 'x'));
}

// Sizes cover an empty body, one block, under one part, and several parts with a 17-byte remainder
// (3145745 bytes).
void TestHttpClientDownloadWithProgress::fingerprint_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("one block") << qsizetype(5000);
    QTest::newRow("less than a part") << qsizetype(100000);
    QTest::newRow("parts and a rest") << qsizetype(3 * 1024 * 1024 + 17);
}

void TestHttpClientDownloadWithProgress::fingerprint()
{
    QFETCH(qsizetype, size);
    const QByteArray body = TestSupport::RandomBytes(size);
    m_server->SetAnswer(QStringLiteral("/fw.zip"), withFraming(HttpAnswer::Ok(body), HttpAnswer::Framing::Chunked));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QVERIFY(AwaitTask(download.StartDownload()));
    // Chunked framing gives no length ahead of time, so the byte count and SHA-256 reflect only
    // what actually arrived.
    QCOMPARE(download.BytesWritten(), body.size());
    QCOMPARE(download.Sha256(), QCryptographicHash::hash(body, QCryptographicHash::Sha256));
}

void TestHttpClientDownloadWithProgress::followsRedirect()
{
    // A 302 whose Location is the absolute URL of the mirror path; the completion must report the
    // mirror's 200.
    HttpAnswer moved = HttpAnswer::Status(302);
    moved.headers.append({"Location", m_server->Url(QStringLiteral("/mirror/fw.zip")).toEncoded()});
    m_server->SetAnswer(QStringLiteral("/fw.zip"), moved);
    const QByteArray body = TestSupport::RandomBytes(30000);
    m_server->SetAnswer(QStringLiteral("/mirror/fw.zip"), HttpAnswer::Ok(body));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    QVERIFY(AwaitTask(download.StartDownload()));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.at(0), QVariantList({true, 200, true}));
    QCOMPARE(TestSupport::ReadAll(destination()), body);
}

void TestHttpClientDownloadWithProgress::brokenTransfer_data()
{
    QTest::addColumn<HttpAnswer>("answer");
    QTest::addColumn<int>("bytesSent");

    // 60000 bytes in 10000-byte blocks with the connection cut after 30000, so three blocks reach
    // the client.
    HttpAnswer cut = HttpAnswer::Ok(TestSupport::RandomBytes(60000));
    cut.blockSize = 10000;
    cut.blockDelayMs = 10;
    cut.cutAfter = 30000;
    QTest::newRow("cut with a length") << cut << 30000;
    // The server closes after 20000 bytes while announcing 50000, so the transfer ends short.
    HttpAnswer shorter = HttpAnswer::Ok(TestSupport::RandomBytes(20000));
    shorter.announcedLength = 50000;
    QTest::newRow("shorter than announced") << shorter << 20000;
}

void TestHttpClientDownloadWithProgress::brokenTransfer()
{
    QFETCH(HttpAnswer, answer);
    QFETCH(int, bytesSent);
    m_server->SetAnswer(QStringLiteral("/fw.zip"), answer);

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    // Both rows throw and emit no completion; the partial file is kept, then removed here once
    // checked.
    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(download.StartDownload()));

    QVERIFY(completed.isEmpty());
    // The partial file stays, closed, with every byte that arrived.
    QVERIFY(!openHere(destination()));
    QCOMPARE(TestSupport::ReadAll(destination()), answer.body.left(bytesSent));
    QVERIFY(QFile::remove(destination()));
}

void TestHttpClientDownloadWithProgress::connectionRefused()
{
    // Binding port 0 picks a free port; closing it right away leaves a port that very likely
    // refuses the connection.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    HttpClientDownloadWithProgress download(QStringLiteral("http://127.0.0.1:%1/fw.zip").arg(port), destination());
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(download.StartDownload()));
    QVERIFY(completed.isEmpty());
    QVERIFY(!QFile::exists(destination()));
}

void TestHttpClientDownloadWithProgress::unwritableDestination()
{
    m_server->SetAnswer(QStringLiteral("/fw.zip"), HttpAnswer::Ok(TestSupport::RandomBytes(30000)));
    // The parent folder does not exist; the throw and the missing file show it is not created for
    // the download.
    const QString missingFolder = m_folder->filePath(QStringLiteral("missing/package.zip"));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), missingFolder);
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(download.StartDownload()));
    QVERIFY(completed.isEmpty());
    QVERIFY(!QFile::exists(missingFolder));
}

void TestHttpClientDownloadWithProgress::headerTimeout()
{
    // Both sides of the limit in one wait: a server that never sends its headers, and one that sends them at once
    // and then takes longer than the limit for the body.
    HttpAnswer silent = HttpAnswer::Ok(QByteArrayLiteral("never sent"));
    silent.headerDelayMs = -1;
    m_server->SetAnswer(QStringLiteral("/fw.zip"), silent);
    // Twelve 1000-byte blocks 500 ms apart: the 5500 ms check below matches eleven gaps between
    // twelve blocks.
    HttpAnswer slow = HttpAnswer::Ok(TestSupport::RandomBytes(12 * 1000));
    slow.blockSize = 1000;
    slow.blockDelayMs = 500;
    m_server->SetAnswer(QStringLiteral("/slow.zip"), slow);
    const QString slowDestination = m_folder->filePath(QStringLiteral("slow.zip"));

    HttpClientDownloadWithProgress download(m_server->Address(QStringLiteral("/fw.zip")), destination());
    QSignalSpy completed(&download, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    HttpClientDownloadWithProgress slowDownload(m_server->Address(QStringLiteral("/slow.zip")), slowDestination);
    QSignalSpy slowCompleted(&slowDownload, &HttpClientDownloadWithProgress::DownloadFileCompleted);
    QElapsedTimer clock;
    clock.start();
    // Both downloads start before either is awaited, so they run together and the clock measures
    // both from the same start.
    QCoro::Task<bool> silentTask = download.StartDownload();
    QCoro::Task<bool> slowTask = slowDownload.StartDownload();

    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(std::move(silentTask)));
    // The silent server fails only after about five seconds, not at once.
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(completed.isEmpty());
    QVERIFY(!QFile::exists(destination()));

    // The slow body takes longer than the silent wait yet succeeds, so the limit covers waiting
    // for headers, not the whole body.
    QVERIFY(AwaitTask(std::move(slowTask)));
    QVERIFY2(clock.elapsed() >= 5500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(slowCompleted.size(), 1);
    QCOMPARE(slowCompleted.at(0), QVariantList({true, 200, true}));
    QCOMPARE(TestSupport::ReadAll(slowDestination), slow.body);
}

QTEST_GUILESS_MAIN(TestHttpClientDownloadWithProgress)
#include "tst_http_client_download_with_progress.moc"
