#include "api/api_connection.h"
#include "api/transfer_error.h"
#include "await_task.h"
#include "http/test_http_server.h"
#include "test_data.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <memory>

using TestSupport::HttpAnswer;
using TestSupport::TestHttpServer;

namespace {

const QString VersionsPath = QStringLiteral("/versions.txt");

quint64 version(const char *text)
{
    return Utils::VersionFromString(QString::fromLatin1(text));
}

// The messages this client logged, without their line ends.
QStringList logged(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &arguments : spy) {
        QString line = arguments.at(0).toString();
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        else
            line += QStringLiteral(" (without a line end)");
        lines.append(line);
    }
    return lines;
}

} // namespace

class TestAPIConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fixedTexts();
    void passes_data();
    void passes();
    void versionsOnlyRise();
    void closingMessagesFollowStoredLinks();
    void gettersFetchOnlyWhileMissing();
    void nonAuthoritativeAnswerCounts();
    void failedFetchesAreSilent_data();
    void failedFetchesAreSilent();
    void unreachableServiceRetries();
    void fetchTimesOut();
    void listLimit_data();
    void listLimit();
    void localVersionList();
    void addressFromEnvironment();
    void fetchesFromPoolThreadMeanwhile();

    void downloadedVersionBeforeAnyPackage();
    void latestUpdateDownloadsThenReuses();
    void newerOfferFetchesNewFile();
    void refusedPackageRestoresEarlier();
    void refusedFirstPackage();
    void localPackageIsCopied();
    void noFirmwareLink();
    void brokenPackageFetch_data();
    void brokenPackageFetch();
    void overlappingLatestUpdate();

private:
    // A client of the test server's version list, with values of its own.
    std::unique_ptr<APIConnection> client() const
    {
        return std::make_unique<APIConnection>(m_server->Address(VersionsPath));
    }
    void offer(const QByteArray &versionList) { m_server->SetAnswer(VersionsPath, HttpAnswer::Ok(versionList)); }
    // Firmware lines with a software line beside them, so that no closing message is logged.
    void offerFirmware(const QByteArray &lines) { offer("app v1.0.0 sw\n" + lines); }
    QStringList packagesOnDisk() const
    {
        return QDir(m_temp->path()).entryList({QStringLiteral("orba-firmware-*")}, QDir::Files);
    }
    QByteArray link(const QString &path) const { return m_server->Url(path).toEncoded(); }

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QSignalSpy> m_log;
};

void TestAPIConnection::initTestCase()
{
    qRegisterMetaType<qint32>();
}

void TestAPIConnection::init()
{
    m_server = std::make_unique<TestHttpServer>();
    // Packages land in the system's temporary folder; each test gets its own so that it can count them.
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    m_log = std::make_unique<QSignalSpy>(Logger::GetLogger(), &Logger::LogEvent);
}

void TestAPIConnection::cleanup()
{
    m_log.reset();
    m_server.reset();
    m_temp.reset();
}

void TestAPIConnection::fixedTexts()
{
    QCOMPARE(APIConnection::LocalFilePrefix.size(), 7);
    QCOMPARE(APIConnection::SoftwareTag.size(), 3);
    QCOMPARE(APIConnection::FirmwareTag.size(), 2);
    QCOMPARE(APIConnection::NoSoftwareLinkMessage.size(), 30);
    QCOMPARE(APIConnection::NoFirmwareLinkMessage.size(), 30);
    QCOMPARE(APIConnection::NothingDownloadedMessage.size(), 27);
    QCOMPARE(APIConnection::DownloadFailedMessage.size(), 44);
}

void TestAPIConnection::passes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<quint64>("fwVersion");
    QTest::addColumn<QString>("fwLink");
    QTest::addColumn<quint64>("swVersion");
    QTest::addColumn<QString>("swLink");
    QTest::addColumn<QStringList>("messages");

    const quint64 none = Utils::InvalidVersion;
    const QString noLink;
    const QStringList silent;
    const QString noSw = APIConnection::NoSoftwareLinkMessage;
    const QString noFw = APIConnection::NoFirmwareLinkMessage;

    QTest::newRow("software and two-field firmware")
        << QByteArray("app v1.2.3 https://x/app.pkg\nv2.0.0.1 https://x/fw.zip") << version("v2.0.0.1")
        << "https://x/fw.zip" << version("v1.2.3") << "https://x/app.pkg" << silent;
    QTest::newRow("equal versions keep the first link")
        << QByteArray("app v1.2.3 first\napp v1.2.3 second\nv2.0.0 fw-first\nv2.0.0 fw-second\n") << version("v2.0.0")
        << "fw-first" << version("v1.2.3") << "first" << silent;
    QTest::newRow("highest version of the answer wins")
        << QByteArray("v2.0.0 b\nv3.0.0 c\nv1.0.0 a\napp v0.1.0 x\napp v0.3.0 z\napp v0.2.0 y\n") << version("v3.0.0")
        << "c" << version("v0.3.0") << "z" << silent;
    QTest::newRow("trailing space: four fields")
        << QByteArray("app v1.2.3 link \n") << none << noLink << none << noLink << QStringList{noSw, noFw};
    QTest::newRow("double space: the version field is empty") << QByteArray("v2.0.0  fw.zip\napp  v1.0.0 sw\n") << none
                                                              << noLink << none << noLink << QStringList{noSw, noFw};
    QTest::newRow("tagged firmware, extra fields ignored")
        << QByteArray("fw v3.0.0 tagged.zip more fields here\n") << version("v3.0.0") << "tagged.zip" << none << noLink
        << QStringList{noSw};
    QTest::newRow("tag is a case-sensitive prefix")
        << QByteArray("fwbeta v3.0.0 beta.zip\nFW v4.0.0 upper.zip\nhw v5.0.0 other.zip\nappx v1.0.0 sw\nApp "
                      "v2.0.0 upper\n")
        << version("v3.0.0") << "beta.zip" << version("v1.0.0") << "sw" << silent;
    QTest::newRow("a software line is no firmware line")
        << QByteArray("app v9.0.0 sw\n") << none << noLink << version("v9.0.0") << "sw" << QStringList{noFw};
    QTest::newRow("one-field line ends the firmware pass")
        << QByteArray("v1.0.0 before.zip\nstop\nv2.0.0 after.zip\napp v1.1.0 sw\n") << version("v1.0.0") << "before.zip"
        << version("v1.1.0") << "sw" << silent;
    QTest::newRow("one-field line first: no firmware closing message")
        << QByteArray("stop\nv2.0.0 after.zip\n") << none << noLink << none << noLink << QStringList{noSw};
    QTest::newRow("CR LF line ends") << QByteArray("app v1.2.3 sw\r\nv2.0.0 plain.zip\r\nfw v3.0.0 tagged.zip\r\n")
                                     << version("v3.0.0") << "tagged.zip" << none << noLink << QStringList{noSw};
    QTest::newRow("CR LF: a lower tagged line does not bring back the two-field one")
        << QByteArray("v9.0.0 plain.zip\r\nfw v1.0.0 tagged.zip\r\n") << version("v1.0.0") << "tagged.zip" << none
        << noLink << QStringList{noSw};
    QTest::newRow("tabs and Unicode spaces separate")
        << QString::fromUtf8("app\tv1.2.3\u00A0sw\nv2.0.0\u2003em.zip\nfw\u3000v2.5.0\u2028line.zip\n").toUtf8()
        << version("v2.5.0") << "line.zip" << version("v1.2.3") << "sw" << silent;
    QTest::newRow("blank lines are dropped") << QByteArray("\n\n\nv1.0.0 fw.zip\n\n\napp v1.0.0 sw\n\n")
                                             << version("v1.0.0") << "fw.zip" << version("v1.0.0") << "sw" << silent;
    QTest::newRow("255.255.255.255 reads as no version")
        << QByteArray("v255.255.255.255 max.zip\napp v255.255.255.255 max\n") << none << noLink << none << noLink
        << QStringList{noSw, noFw};
    QTest::newRow("30-digit version part") << QByteArray("v123456789012345678901234567890.0.0 huge.zip\n") << none
                                           << noLink << none << noLink << QStringList{noSw, noFw};
    QTest::newRow("empty answer") << QByteArray() << none << noLink << none << noLink << QStringList{noSw, noFw};
    // Without its line feeds the junk is one line of many fields, which neither pass takes.
    const QByteArray junk = TestSupport::RandomBytes(64 * 1024).replace('\n', ' ');
    QTest::newRow("binary junk") << junk << none << noLink << none << noLink << QStringList{noSw, noFw};
    QTest::newRow("binary junk, then version lines")
        << junk + "\napp v1.0.0 sw\nv1.0.0 fw.zip\n"
        << version("v1.0.0") << "fw.zip" << version("v1.0.0") << "sw" << silent;

    // The largest lists taken: 1 MiB of lines that offer nothing, or of one long line, before the offers.
    const QByteArray offers = "v7.0.0 last.zip\napp v7.0.0 last\n";
    QByteArray noise;
    while (noise.size() + 46 <= APIConnection::MaxListBytes - offers.size())
        noise += "noise words that are no version lines at all\n";
    QTest::newRow("1 MiB of text") << noise + offers << version("v7.0.0") << "last.zip" << version("v7.0.0") << "last"
                                   << silent;
    const QByteArray tail = "\nv1.0.0 fw.zip\napp v1.0.0 sw\n";
    QTest::newRow("very long one-field line") << QByteArray(APIConnection::MaxListBytes - tail.size(), 'x') + tail
                                              << none << noLink << version("v1.0.0") << "sw" << silent;
    const QByteArray firmwareTail = "\nv1.0.0 fw.zip\n";
    QTest::newRow("very long line of spaces")
        << QByteArray(APIConnection::MaxListBytes - firmwareTail.size(), ' ') + firmwareTail << version("v1.0.0")
        << "fw.zip" << none << noLink << QStringList{noSw};
}

void TestAPIConnection::passes()
{
    QFETCH(QByteArray, answer);
    QFETCH(quint64, fwVersion);
    QFETCH(QString, fwLink);
    QFETCH(quint64, swVersion);
    QFETCH(QString, swLink);
    QFETCH(QStringList, messages);
    offer(answer);

    const auto connection = client();
    AwaitTask(connection->CheckAPI());
    QCOMPARE(logged(*m_log), messages);

    // Later fetches fail silently, so the getters show what the one answer stored.
    m_server->SetAnswer(VersionsPath, HttpAnswer::Status(500));
    QCOMPARE(AwaitTask(connection->GetFWVersion()), fwVersion);
    QCOMPARE(AwaitTask(connection->GetFWLink()), fwLink);
    QCOMPARE(AwaitTask(connection->GetFWLink()).isNull(), fwLink.isNull());
    QCOMPARE(AwaitTask(connection->GetSWVersion()), swVersion);
    QCOMPARE(AwaitTask(connection->GetSWLink()), swLink);
    QCOMPARE(AwaitTask(connection->GetSWLink()).isNull(), swLink.isNull());
    QCOMPARE(m_log->size(), messages.size());
}

void TestAPIConnection::versionsOnlyRise()
{
    const auto connection = client();
    offer("v1.0.0 fw-1\napp v1.0.0 sw-1\n");
    AwaitTask(connection->CheckAPI());
    offer("v0.9.0 fw-lower\napp v0.9.0 sw-lower\n");
    AwaitTask(connection->CheckAPI());
    offer("v1.0.0 fw-equal\napp v1.0.0 sw-equal\n");
    AwaitTask(connection->CheckAPI());
    QCOMPARE(AwaitTask(connection->GetFWLink()), QStringLiteral("fw-1"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw-1"));

    // A service that stops offering keeps what is known.
    offer("");
    AwaitTask(connection->CheckAPI());
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.0.0"));

    offer("v1.0.1 fw-2\napp v2.0.0 sw-2\n");
    AwaitTask(connection->CheckAPI());
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.0.1"));
    QCOMPARE(AwaitTask(connection->GetFWLink()), QStringLiteral("fw-2"));
    QCOMPARE(AwaitTask(connection->GetSWVersion()), version("v2.0.0"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw-2"));
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::closingMessagesFollowStoredLinks()
{
    const auto connection = client();
    offer("app v1.0.0 sw\n");
    AwaitTask(connection->CheckAPI());
    AwaitTask(connection->CheckAPI());
    QCOMPARE(logged(*m_log), QStringList(2, APIConnection::NoFirmwareLinkMessage));

    offer("v1.0.0 fw.zip\n");
    AwaitTask(connection->CheckAPI());
    offer("app v1.0.0 sw\n");
    AwaitTask(connection->CheckAPI());
    QCOMPARE(m_log->size(), 2);
}

void TestAPIConnection::gettersFetchOnlyWhileMissing()
{
    const auto connection = client();
    offer("app v1.0.0 sw\n");
    QCOMPARE(AwaitTask(connection->GetFWVersion()), Utils::InvalidVersion);
    QCOMPARE(AwaitTask(connection->GetFWLink()), QString());
    QCOMPARE(m_server->RequestCount(VersionsPath), 2);

    QCOMPARE(AwaitTask(connection->GetSWVersion()), version("v1.0.0"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw"));
    QCOMPARE(m_server->RequestCount(VersionsPath), 2);

    AwaitTask(connection->CheckAPI());
    QCOMPARE(m_server->RequestCount(VersionsPath), 3);
}

void TestAPIConnection::nonAuthoritativeAnswerCounts()
{
    m_server->SetAnswer(VersionsPath, HttpAnswer::Status(203, "v1.2.0 fw.zip\napp v1.1.0 sw\n"));
    const auto connection = client();
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.2.0"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw"));
    QCOMPARE(m_server->RequestCount(VersionsPath), 1);
}

void TestAPIConnection::failedFetchesAreSilent_data()
{
    QTest::addColumn<HttpAnswer>("failure");

    QTest::newRow("404") << HttpAnswer::Status(404, "v9.0.0 not-this.zip\n");
    QTest::newRow("500") << HttpAnswer::Status(500, "v9.0.0 not-this.zip\n");
    HttpAnswer cut = HttpAnswer::Ok("v9.0.0 not-this.zip\napp v9.0.0 not-this\n");
    cut.cutAfter = 10;
    QTest::newRow("connection cut") << cut;
}

void TestAPIConnection::failedFetchesAreSilent()
{
    QFETCH(HttpAnswer, failure);
    const auto connection = client();
    offer("v1.0.0 fw.zip\napp v1.0.0 sw\n");
    AwaitTask(connection->CheckAPI());

    m_server->SetAnswer(VersionsPath, failure);
    AwaitTask(connection->CheckAPI());
    QCOMPARE(m_server->RequestCount(VersionsPath), 2);
    QVERIFY(m_log->isEmpty());
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.0.0"));
    QCOMPARE(AwaitTask(connection->GetFWLink()), QStringLiteral("fw.zip"));
    QCOMPARE(AwaitTask(connection->GetSWVersion()), version("v1.0.0"));
}

void TestAPIConnection::unreachableServiceRetries()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    APIConnection connection(QStringLiteral("http://127.0.0.1:%1/versions.txt").arg(closed.serverPort()));
    closed.close();

    QCOMPARE(AwaitTask(connection.GetFWVersion()), Utils::InvalidVersion);
    QCOMPARE(AwaitTask(connection.GetSWLink()), QString());
    QVERIFY(m_log->isEmpty());

    // Each call while nothing is known tries again; the service is back now.
    APIConnection missingFile(QStringLiteral("file://") + m_temp->filePath(QStringLiteral("no-such-list.txt")));
    QCOMPARE(AwaitTask(missingFile.GetFWVersion()), Utils::InvalidVersion);
    QFile list(m_temp->filePath(QStringLiteral("no-such-list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("v4.0.0 fw.zip\n");
    list.close();
    QCOMPARE(AwaitTask(missingFile.GetFWVersion()), version("v4.0.0"));
    QCOMPARE(logged(*m_log), QStringList{APIConnection::NoSoftwareLinkMessage});
}

void TestAPIConnection::fetchTimesOut()
{
    // Both limits in one wait: a server that never answers, and one whose body trickles past the 5 seconds.
    HttpAnswer silent = HttpAnswer::Ok("v9.0.0 never.zip\n");
    silent.headerDelayMs = -1;
    m_server->SetAnswer(VersionsPath, silent);
    HttpAnswer trickle = HttpAnswer::Ok(QByteArray(70, ' ') + "\nv9.0.0 late.zip\n");
    trickle.blockSize = 1;
    trickle.blockDelayMs = 100;
    m_server->SetAnswer(QStringLiteral("/slow.txt"), trickle);

    const auto silentConnection = client();
    APIConnection slowConnection(m_server->Address(QStringLiteral("/slow.txt")));
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<quint64> silentFetch = silentConnection->GetFWVersion();
    QCoro::Task<quint64> slowFetch = slowConnection.GetFWVersion();
    QCOMPARE(AwaitTask(std::move(silentFetch)), Utils::InvalidVersion);
    QCOMPARE(AwaitTask(std::move(slowFetch)), Utils::InvalidVersion);
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::listLimit_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<HttpAnswer>("answer");
    QTest::addColumn<bool>("taken");

    // Offers at the end of a list of the given size: the list is taken whole or not at all.
    const QByteArray offers = "v7.0.0 last.zip\napp v7.0.0 last\n";
    const auto list = [&offers](qsizetype size) { return QByteArray(size - offers.size(), '\n') + offers; };
    const qsizetype limit = APIConnection::MaxListBytes;

    QTest::newRow("at the limit") << "http" << HttpAnswer::Ok(list(limit)) << true;
    QTest::newRow("one byte over") << "http" << HttpAnswer::Ok(list(limit + 1)) << false;
    HttpAnswer chunked = HttpAnswer::Ok(list(limit + 1));
    chunked.framing = HttpAnswer::Framing::Chunked;
    chunked.blockSize = 4096;
    QTest::newRow("one byte over, chunked") << "http" << chunked << false;
    HttpAnswer unannounced = HttpAnswer::Ok(list(10 * limit));
    unannounced.framing = HttpAnswer::Framing::CloseDelimited;
    unannounced.blockSize = 64 * 1024;
    QTest::newRow("ten times the limit, no length") << "http" << unannounced << false;
    HttpAnswer understated = HttpAnswer::Ok(list(4 * limit));
    understated.announcedLength = 100;
    understated.framing = HttpAnswer::Framing::Chunked;
    QTest::newRow("four times the limit, a small length announced") << "http" << understated << false;
    QTest::newRow("local file at the limit") << "file" << HttpAnswer::Ok(list(limit)) << true;
    QTest::newRow("local file one byte over") << "file" << HttpAnswer::Ok(list(limit + 1)) << false;
}

void TestAPIConnection::listLimit()
{
    QFETCH(QString, transport);
    QFETCH(HttpAnswer, answer);
    QFETCH(bool, taken);

    QString address = m_server->Address(VersionsPath);
    if (transport == QLatin1String("file")) {
        address = APIConnection::LocalFilePrefix + m_temp->filePath(QStringLiteral("versions.txt"));
        QFile list(m_temp->filePath(QStringLiteral("versions.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(answer.body);
        list.close();
    } else {
        m_server->SetAnswer(VersionsPath, answer);
    }
    APIConnection connection(address);
    AwaitTask(connection.CheckAPI());

    // A list over the limit is a failed fetch: silent, and nothing of it is stored.
    QCOMPARE(AwaitTask(connection.GetFWVersion()), taken ? version("v7.0.0") : Utils::InvalidVersion);
    QCOMPARE(AwaitTask(connection.GetSWLink()), taken ? QStringLiteral("last") : QString());
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::localVersionList()
{
    const QString path = m_temp->filePath(QStringLiteral("versions.txt"));
    QFile list(path);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("app v1.0.0 file:///opt/app.pkg\nv2.0.0 file:///opt/fw.zip\n");
    list.close();

    APIConnection connection(QStringLiteral("  file://") + path);
    QCOMPARE(AwaitTask(connection.GetFWVersion()), version("v2.0.0"));
    QCOMPARE(AwaitTask(connection.GetFWLink()), QStringLiteral("file:///opt/fw.zip"));
    QCOMPARE(AwaitTask(connection.GetSWLink()), QStringLiteral("file:///opt/app.pkg"));
}

void TestAPIConnection::addressFromEnvironment()
{
    qunsetenv("ORBA_UPDATE_SERVICE_URL");
    const QString built = APIConnection::UpdateServiceAddress();
    QVERIFY(built.startsWith(QStringLiteral("http")));
    qputenv("ORBA_UPDATE_SERVICE_URL", m_server->Address(VersionsPath).toUtf8());
    QCOMPARE(APIConnection::UpdateServiceAddress(), m_server->Address(VersionsPath));

    offer("v5.0.0 fw.zip\n");
    APIConnection *const connection = APIConnection::GetConnection();
    QCOMPARE(APIConnection::GetConnection(), connection);
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v5.0.0"));
    qunsetenv("ORBA_UPDATE_SERVICE_URL");
}

void TestAPIConnection::fetchesFromPoolThreadMeanwhile()
{
    const auto connection = client();
    const QByteArray package = TestSupport::RandomBytes(300000);
    m_server->SetAnswer(QStringLiteral("/fw-1.zip"), HttpAnswer::Ok(package));
    offer("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\napp v1.0.0 sw-1\n");

    // The start-up check fetches on a pool thread with an event loop of its own while the UI thread fetches and
    // downloads.
    QFuture<quint64> startUpCheck = QtConcurrent::run([&connection] {
        for (int i = 0; i < 10; ++i)
            QCoro::waitFor(connection->CheckAPI());
        return QCoro::waitFor(connection->GetSWVersion());
    });
    for (int i = 0; i < 10; ++i)
        AwaitTask(connection->CheckAPI());
    const Utils::Result<QString> downloaded = AwaitTask(connection->GetLatestUpdate(QStringLiteral("port")));
    while (!startUpCheck.isFinished())
        QTest::qWait(10);

    QCOMPARE(startUpCheck.result(), version("v1.0.0"));
    QVERIFY(downloaded.Success());
    QCOMPARE(TestSupport::ReadAll(downloaded.Data()), package);
    QCOMPARE(m_server->RequestCount(VersionsPath), 20);
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::downloadedVersionBeforeAnyPackage()
{
    const auto connection = client();
    const Utils::Result<quint64> result = AwaitTask(connection->GetDonwloadedVersion());
    QVERIFY(!result.Success());
    QCOMPARE(result.Error(), APIConnection::NothingDownloadedMessage);
    QCOMPARE(m_server->RequestCount(VersionsPath), 0);
}

void TestAPIConnection::latestUpdateDownloadsThenReuses()
{
    const QByteArray package = TestSupport::RandomBytes(200000);
    m_server->SetAnswer(QStringLiteral("/fw-2.zip"), HttpAnswer::Ok(package));
    offerFirmware("v2.0.0 " + link(QStringLiteral("/fw-2.zip")) + "\n");
    const auto connection = client();
    QSignalSpy progress(connection.get(), &APIConnection::DownloadProgressChanged);

    const Utils::Result<QString> first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("ttyACM0")));
    QVERIFY(first.Success());
    QCOMPARE(TestSupport::ReadAll(first.Data()), package);
    QVERIFY(first.Data().startsWith(m_temp->path()));
    QVERIFY(!progress.isEmpty());
    for (const QList<QVariant> &report : std::as_const(progress))
        QCOMPARE(report.at(0).toString(), QStringLiteral("ttyACM0"));
    QCOMPARE(progress.last().at(1).toInt(), 100);
    const Utils::Result<quint64> downloaded = AwaitTask(connection->GetDonwloadedVersion());
    QVERIFY(downloaded.Success());
    QCOMPARE(downloaded.Data(), version("v2.0.0"));

    // Same offer: the stored package comes back without any transfer or progress.
    progress.clear();
    const Utils::Result<QString> second = AwaitTask(connection->GetLatestUpdate(QStringLiteral("ttyACM1")));
    QVERIFY(second.Success());
    QCOMPARE(second.Data(), first.Data());
    QVERIFY(progress.isEmpty());
    QCOMPARE(m_server->RequestCount(QStringLiteral("/fw-2.zip")), 1);

    // A lower offer later on changes nothing either.
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    QCOMPARE(AwaitTask(connection->GetLatestUpdate(QStringLiteral("ttyACM0"))).Data(), first.Data());
    QCOMPARE(packagesOnDisk().size(), 1);
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::newerOfferFetchesNewFile()
{
    m_server->SetAnswer(QStringLiteral("/fw-1.zip"), HttpAnswer::Ok("package one"));
    m_server->SetAnswer(QStringLiteral("/fw-2.zip"), HttpAnswer::Ok("package two"));
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    const auto connection = client();
    const QString first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Data();

    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\nfw v1.1.0 " + link(QStringLiteral("/fw-2.zip")) +
                  "\n");
    AwaitTask(connection->CheckAPI());
    const Utils::Result<QString> second = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QVERIFY(second.Success());
    QVERIFY(second.Data() != first);
    QCOMPARE(TestSupport::ReadAll(second.Data()), QByteArray("package two"));
    QCOMPARE(TestSupport::ReadAll(first), QByteArray("package one"));
    QCOMPARE(AwaitTask(connection->GetDonwloadedVersion()).Data(), version("v1.1.0"));
    QCOMPARE(packagesOnDisk().size(), 2);
}

void TestAPIConnection::refusedPackageRestoresEarlier()
{
    m_server->SetAnswer(QStringLiteral("/fw-1.zip"), HttpAnswer::Ok("package one"));
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    const auto connection = client();
    const QString first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Data();

    offerFirmware("v2.0.0 " + link(QStringLiteral("/gone.zip")) + "\n");
    AwaitTask(connection->CheckAPI());
    const Utils::Result<QString> refused = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QVERIFY(!refused.Success());
    QCOMPARE(refused.Error(), APIConnection::DownloadFailedMessage);
    QCOMPARE(logged(*m_log), QStringList{APIConnection::DownloadFailedMessage});
    QCOMPARE(m_server->RequestCount(QStringLiteral("/gone.zip")), 1);
    QCOMPARE(packagesOnDisk().size(), 1);

    const Utils::Result<quint64> downloaded = AwaitTask(connection->GetDonwloadedVersion());
    QCOMPARE(downloaded.Data(), version("v1.0.0"));
    // The earlier package is still offered as the one on disk; the next call tries the newer one again.
    QVERIFY(!AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Success());
    QCOMPARE(m_server->RequestCount(QStringLiteral("/gone.zip")), 2);
    QVERIFY(QFile::exists(first));
}

void TestAPIConnection::refusedFirstPackage()
{
    offerFirmware("v2.0.0 " + link(QStringLiteral("/gone.zip")) + "\n");
    const auto connection = client();
    QVERIFY(!AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Success());
    const Utils::Result<quint64> downloaded = AwaitTask(connection->GetDonwloadedVersion());
    QVERIFY(!downloaded.Success());
    QCOMPARE(downloaded.Error(), APIConnection::NothingDownloadedMessage);
    QVERIFY(packagesOnDisk().isEmpty());
}

void TestAPIConnection::localPackageIsCopied()
{
    QTemporaryDir source;
    const QString path = source.filePath(QStringLiteral("local.zip"));
    QFile local(path);
    QVERIFY(local.open(QIODevice::WriteOnly));
    const QByteArray package = TestSupport::RandomBytes(100000);
    local.write(package);
    local.close();
    offerFirmware("v3.0.0 file://" + QFile::encodeName(path) + "\n");
    const auto connection = client();
    QSignalSpy progress(connection.get(), &APIConnection::DownloadProgressChanged);

    const Utils::Result<QString> copied = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QVERIFY(copied.Success());
    QVERIFY(copied.Data() != path);
    QCOMPARE(TestSupport::ReadAll(copied.Data()), package);
    QVERIFY(progress.isEmpty());
    QCOMPARE(AwaitTask(connection->GetDonwloadedVersion()).Data(), version("v3.0.0"));
}

void TestAPIConnection::noFirmwareLink()
{
    offer("app v1.0.0 sw\n");
    const auto connection = client();
    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))));
    QVERIFY(!AwaitTask(connection->GetDonwloadedVersion()).Success());
    QVERIFY(packagesOnDisk().isEmpty());
    QCOMPARE(logged(*m_log), QStringList(2, APIConnection::NoFirmwareLinkMessage));
}

void TestAPIConnection::brokenPackageFetch_data()
{
    QTest::addColumn<QString>("brokenLink");
    QTest::addColumn<HttpAnswer>("packageAnswer");

    QTest::newRow("missing local file") << QStringLiteral("file:///nonexistent/orba/fw.zip") << HttpAnswer();
    HttpAnswer cut = HttpAnswer::Ok(TestSupport::RandomBytes(50000));
    cut.cutAfter = 20000;
    QTest::newRow("transfer breaks off") << QStringLiteral("/fw-2.zip") << cut;
    QTest::newRow("connection refused") << QStringLiteral("refused") << HttpAnswer();
}

void TestAPIConnection::brokenPackageFetch()
{
    QFETCH(QString, brokenLink);
    QFETCH(HttpAnswer, packageAnswer);
    m_server->SetAnswer(QStringLiteral("/fw-1.zip"), HttpAnswer::Ok("package one"));
    m_server->SetAnswer(QStringLiteral("/fw-2.zip"), packageAnswer);
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    const auto connection = client();
    const QString first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Data();
    QVERIFY(!first.isEmpty());

    if (brokenLink.startsWith(QLatin1Char('/')))
        brokenLink = m_server->Address(brokenLink);
    QTcpServer closed;
    if (brokenLink == QStringLiteral("refused")) {
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        brokenLink = QStringLiteral("http://127.0.0.1:%1/fw.zip").arg(closed.serverPort());
        closed.close();
    }
    offerFirmware("v2.0.0 " + brokenLink.toUtf8() + "\n");
    AwaitTask(connection->CheckAPI());
    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))));

    // The new file is gone and the earlier package is the stored one again; nothing is logged.
    QCOMPARE(AwaitTask(connection->GetDonwloadedVersion()).Data(), version("v1.0.0"));
    QCOMPARE(packagesOnDisk(), QStringList{QFileInfo(first).fileName()});
    QCOMPARE(TestSupport::ReadAll(first), QByteArray("package one"));
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::overlappingLatestUpdate()
{
    HttpAnswer slow = HttpAnswer::Ok(TestSupport::RandomBytes(64 * 1024));
    slow.blockSize = 8192;
    slow.blockDelayMs = 30;
    m_server->SetAnswer(QStringLiteral("/fw-1.zip"), slow);
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    const auto connection = client();
    QSignalSpy progress(connection.get(), &APIConnection::DownloadProgressChanged);

    // One call made before the first has learnt anything, one made while the package is being written.
    QCoro::Task<Utils::Result<QString>> first = connection->GetLatestUpdate(QStringLiteral("first"));
    QCoro::Task<Utils::Result<QString>> second = connection->GetLatestUpdate(QStringLiteral("second"));
    QVERIFY(progress.wait());
    QCoro::Task<Utils::Result<QString>> third = connection->GetLatestUpdate(QStringLiteral("third"));
    const Utils::Result<QString> thirdResult = AwaitTask(std::move(third));
    // It was handed the file only once the file was whole.
    QVERIFY(thirdResult.Success());
    QCOMPARE(TestSupport::ReadAll(thirdResult.Data()), slow.body);
    const Utils::Result<QString> secondResult = AwaitTask(std::move(second));
    const Utils::Result<QString> firstResult = AwaitTask(std::move(first));

    QVERIFY(firstResult.Success());
    QCOMPARE(secondResult.Data(), firstResult.Data());
    QCOMPARE(thirdResult.Data(), firstResult.Data());
    QCOMPARE(m_server->RequestCount(QStringLiteral("/fw-1.zip")), 1);
    for (const QList<QVariant> &report : std::as_const(progress))
        QCOMPARE(report.at(0).toString(), QStringLiteral("first"));
    QCOMPARE(packagesOnDisk().size(), 1);
}

QTEST_GUILESS_MAIN(TestAPIConnection)
#include "tst_api_connection.moc"
