/*
 * Tests APIConnection against a local HTTP server and local files: how a version list becomes
 * stored firmware and software versions and links, when fetches happen and that failed ones stay
 * silent, the size and time limits of a fetch, and how GetLatestUpdate downloads or copies a
 * package into the run's temporary folder, reuses it, fetches it again when it changed and keeps
 * the earlier one after a failure. init gives every test a new server, its own TMPDIR and a spy on
 * the logger's LogEvent, and cleanup drops them again. Most tests check both the returned values
 * and the exact messages logged.
 */
#include "api/api_connection.h"
#include "api/transfer_error.h"
#include "await_task.h"
#include "http/test_http_server.h"
#include "small_file_system.h"
#include "test_data.h"
#include "utils/logger.h"
#include "utils/temporary_folder.h"
#include "utils/version.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <future>
#include <memory>

#include <sys/stat.h>

using TestSupport::HttpAnswer;
using TestSupport::TestHttpServer;
namespace SmallFileSystem = TestSupport::SmallFileSystem;

namespace {

// The path on the test server that every client made by client() fetches its version list from.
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
        // Print appends "\n" when asked for a line; a message without one is marked, so that a
        // comparison shows it instead of passing.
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

public:
    // QTest calls initMain once, before the application object is made.
    static void initMain() { SmallFileSystem::Mount(); }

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
    void timeOutWithBodyUnread();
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
    void localSourceRefused_data();
    void localSourceRefused();
    void noFirmwareLink();
    void brokenPackageFetch_data();
    void brokenPackageFetch();
    void overlappingLatestUpdate();
    void changedPackageIsFetchedAgain_data();
    void changedPackageIsFetchedAgain();
    void plantedLinkIsNeverFollowed();

private:
    // A client of the test server's version list, with values of its own.
    std::unique_ptr<APIConnection> client() const
    {
        // A new client per call, so each test starts with nothing stored, unlike the shared object
        // from GetConnection.
        return std::make_unique<APIConnection>(m_server->Address(VersionsPath));
    }
    // Replaces the server's answer at VersionsPath; only fetches made after this see the new list.
    void offer(const QByteArray &versionList) { m_server->SetAnswer(VersionsPath, HttpAnswer::Ok(versionList)); }
    // Firmware lines with a software line beside them, so that no closing message is logged.
    void offerFirmware(const QByteArray &lines) { offer("app v1.0.0 sw\n" + lines); }
    // The packages in the run's folder, where every package is written.
    QStringList packagesOnDisk() const
    {
        // RunFolder follows the current TMPDIR, so this counts packages in the run folder under
        // the test's own temporary folder.
        return QDir(TemporaryFolder::RunFolder().Data()).entryList({QStringLiteral("orba-firmware-*")}, QDir::Files);
    }
    // The absolute URL of a server path, as bytes to paste into a list line.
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
    // A new server per test, so RequestCount starts at zero in each.
    m_server = std::make_unique<TestHttpServer>();
    // Packages land in the system's temporary folder; each test gets its own so that it can count them.
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // SystemFolder reads TMPDIR on every call, so from here on the run folder is made under this
    // test's own folder.
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    // The spy sees everything any client logs during the test, whichever thread logs it.
    m_log = std::make_unique<QSignalSpy>(Logger::GetLogger(), &Logger::LogEvent);
}

void TestAPIConnection::cleanup()
{
    m_log.reset();
    m_server.reset();
    m_temp.reset();
    SmallFileSystem::Empty();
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

    // The packed form of "no version", which the getters return when nothing is stored.
    const quint64 none = Utils::InvalidVersion;
    const QString noLink;
    const QStringList silent;
    const QString noSw = APIConnection::NoSoftwareLinkMessage;
    const QString noFw = APIConnection::NoFirmwareLinkMessage;

    // A three-field software line and a two-field firmware line; both are stored, and nothing is
    // logged since both links are set.
    QTest::newRow("software and two-field firmware")
        << QByteArray("app v1.2.3 https://x/app.pkg\nv2.0.0.1 https://x/fw.zip") << version("v2.0.0.1")
        << "https://x/fw.zip" << version("v1.2.3") << "https://x/app.pkg" << silent;
    // A version equal to the stored one does not replace it, so the first link of each kind stays.
    QTest::newRow("equal versions keep the first link")
        << QByteArray("app v1.2.3 first\napp v1.2.3 second\nv2.0.0 fw-first\nv2.0.0 fw-second\n") << version("v2.0.0")
        << "fw-first" << version("v1.2.3") << "first" << silent;
    // The order of lines does not matter: the highest version of each kind wins, v3.0.0 over
    // v2.0.0 and v1.0.0.
    QTest::newRow("highest version of the answer wins")
        << QByteArray("v2.0.0 b\nv3.0.0 c\nv1.0.0 a\napp v0.1.0 x\napp v0.3.0 z\napp v0.2.0 y\n") << version("v3.0.0")
        << "c" << version("v0.3.0") << "z" << silent;
    // The trailing space adds an empty fourth field, so the line is dropped and both closing
    // messages are logged, software first.
    QTest::newRow("trailing space: four fields")
        << QByteArray("app v1.2.3 link \n") << none << noLink << none << noLink << QStringList{noSw, noFw};
    // Two spaces in a row leave an empty field, so neither line is taken.
    QTest::newRow("double space: the version field is empty") << QByteArray("v2.0.0  fw.zip\napp  v1.0.0 sw\n") << none
                                                              << noLink << none << noLink << QStringList{noSw, noFw};
    // A line tagged "fw" is taken with fields past the link ignored; with no software line only
    // the software message is logged.
    QTest::newRow("tagged firmware, extra fields ignored")
        << QByteArray("fw v3.0.0 tagged.zip more fields here\n") << version("v3.0.0") << "tagged.zip" << none << noLink
        << QStringList{noSw};
    // The tag is a prefix: "fwbeta" counts as "fw" and "appx" as "app", while "FW", "App" and "hw"
    // are no tag at all.
    QTest::newRow("tag is a case-sensitive prefix")
        << QByteArray("fwbeta v3.0.0 beta.zip\nFW v4.0.0 upper.zip\nhw v5.0.0 other.zip\nappx v1.0.0 sw\nApp "
                      "v2.0.0 upper\n")
        << version("v3.0.0") << "beta.zip" << version("v1.0.0") << "sw" << silent;
    // A line tagged "app" is taken by the software pass only, so the firmware pass finds nothing
    // and logs its message.
    QTest::newRow("a software line is no firmware line")
        << QByteArray("app v9.0.0 sw\n") << none << noLink << version("v9.0.0") << "sw" << QStringList{noFw};
    // The firmware pass stops at the one-field line, so v2.0.0 after it is never seen, while the
    // software pass still finds the line after it.
    QTest::newRow("one-field line ends the firmware pass")
        << QByteArray("v1.0.0 before.zip\nstop\nv2.0.0 after.zip\napp v1.1.0 sw\n") << version("v1.0.0") << "before.zip"
        << version("v1.1.0") << "sw" << silent;
    // A firmware pass that ends at a one-field line logs no firmware message, even though it found
    // no firmware.
    QTest::newRow("one-field line first: no firmware closing message")
        << QByteArray("stop\nv2.0.0 after.zip\n") << none << noLink << none << noLink << QStringList{noSw};
    // The expected values show the CR acting as one more separator: the three-field lines get an
    // empty fourth field and are dropped, while the tagged firmware line, whose extra fields are
    // ignored, is taken.
    QTest::newRow("CR LF line ends") << QByteArray("app v1.2.3 sw\r\nv2.0.0 plain.zip\r\nfw v3.0.0 tagged.zip\r\n")
                                     << version("v3.0.0") << "tagged.zip" << none << noLink << QStringList{noSw};
    // Only the tagged line is taken, so its lower v1.0.0 is stored although v9.0.0 appears first.
    QTest::newRow("CR LF: a lower tagged line does not bring back the two-field one")
        << QByteArray("v9.0.0 plain.zip\r\nfw v1.0.0 tagged.zip\r\n") << version("v1.0.0") << "tagged.zip" << none
        << noLink << QStringList{noSw};
    // Tab, no-break space, em space, ideographic space and the line separator U+2028 all split
    // fields like a plain space.
    QTest::newRow("tabs and Unicode spaces separate")
        << QString::fromUtf8("app\tv1.2.3\u00A0sw\nv2.0.0\u2003em.zip\nfw\u3000v2.5.0\u2028line.zip\n").toUtf8()
        << version("v2.5.0") << "line.zip" << version("v1.2.3") << "sw" << silent;
    // Empty lines are skipped; unlike a one-field line they do not end the firmware pass.
    QTest::newRow("blank lines are dropped") << QByteArray("\n\n\nv1.0.0 fw.zip\n\n\napp v1.0.0 sw\n\n")
                                             << version("v1.0.0") << "fw.zip" << version("v1.0.0") << "sw" << silent;
    QTest::newRow("255.255.255.255 reads as no version")
        << QByteArray("v255.255.255.255 max.zip\napp v255.255.255.255 max\n") << none << noLink << none << noLink
        << QStringList{noSw, noFw};
    // A part too large for 64 bits makes the whole version invalid, so the line is dropped.
    QTest::newRow("30-digit version part") << QByteArray("v123456789012345678901234567890.0.0 huge.zip\n") << none
                                           << noLink << none << noLink << QStringList{noSw, noFw};
    QTest::newRow("empty answer") << QByteArray() << none << noLink << none << noLink << QStringList{noSw, noFw};
    // Without its line feeds the junk is one line of many fields, which neither pass takes.
    const QByteArray junk = TestSupport::RandomBytes(64 * 1024).replace('\n', ' ');
    QTest::newRow("binary junk") << junk << none << noLink << none << noLink << QStringList{noSw, noFw};
    // The junk line has many fields, and such a line does not end the firmware pass the way a
    // one-field line does.
    QTest::newRow("binary junk, then version lines")
        << junk + "\napp v1.0.0 sw\nv1.0.0 fw.zip\n"
        << version("v1.0.0") << "fw.zip" << version("v1.0.0") << "sw" << silent;

    // The largest lists taken: 1 MiB of lines that offer nothing, or of one long line, before the offers.
    const QByteArray offers = "v7.0.0 last.zip\napp v7.0.0 last\n";
    QByteArray noise;
    // Adds noise lines while the next one still leaves room for the offers, so the whole list
    // stays within MaxListBytes.
    while (noise.size() + 46 <= APIConnection::MaxListBytes - offers.size())
        noise += "noise words that are no version lines at all\n";
    // A list just under the limit is still taken whole, and the offers at its very end are found.
    QTest::newRow("1 MiB of text") << noise + offers << version("v7.0.0") << "last.zip" << version("v7.0.0") << "last"
                                   << silent;
    const QByteArray tail = "\nv1.0.0 fw.zip\napp v1.0.0 sw\n";
    // The long line is one field, so it ends the firmware pass silently; the software pass still
    // finds the line after it.
    QTest::newRow("very long one-field line") << QByteArray(APIConnection::MaxListBytes - tail.size(), 'x') + tail
                                              << none << noLink << version("v1.0.0") << "sw" << silent;
    const QByteArray firmwareTail = "\nv1.0.0 fw.zip\n";
    // A line of spaces holds no fields, so it is dropped like a blank line and the firmware line
    // after it is still taken.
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
    // One fetch, after which the logged messages are compared.
    AwaitTask(connection->CheckAPI());
    QCOMPARE(logged(*m_log), messages);

    // Later fetches fail silently, so the getters show what the one answer stored.
    m_server->SetAnswer(VersionsPath, HttpAnswer::Status(500));
    QCOMPARE(AwaitTask(connection->GetFWVersion()), fwVersion);
    QCOMPARE(AwaitTask(connection->GetFWLink()), fwLink);
    // QCOMPARE takes a null and an empty QString as equal, so nullness is checked on its own: a
    // missing link must come back null.
    QCOMPARE(AwaitTask(connection->GetFWLink()).isNull(), fwLink.isNull());
    QCOMPARE(AwaitTask(connection->GetSWVersion()), swVersion);
    QCOMPARE(AwaitTask(connection->GetSWLink()), swLink);
    QCOMPARE(AwaitTask(connection->GetSWLink()).isNull(), swLink.isNull());
    // The getters added no messages to those of the one answer.
    QCOMPARE(m_log->size(), messages.size());
}

void TestAPIConnection::versionsOnlyRise()
{
    const auto connection = client();
    offer("v1.0.0 fw-1\napp v1.0.0 sw-1\n");
    AwaitTask(connection->CheckAPI());
    offer("v0.9.0 fw-lower\napp v0.9.0 sw-lower\n");
    // A lower offer stores nothing.
    AwaitTask(connection->CheckAPI());
    offer("v1.0.0 fw-equal\napp v1.0.0 sw-equal\n");
    // An equal offer stores nothing either: only a strictly higher version replaces the links.
    AwaitTask(connection->CheckAPI());
    QCOMPARE(AwaitTask(connection->GetFWLink()), QStringLiteral("fw-1"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw-1"));

    // A service that stops offering keeps what is known.
    offer("");
    // Silent although the list is empty, since closing messages are logged only while a link is
    // missing and both are stored by now.
    AwaitTask(connection->CheckAPI());
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.0.0"));

    offer("v1.0.1 fw-2\napp v2.0.0 sw-2\n");
    AwaitTask(connection->CheckAPI());
    // A higher offer replaces version and link at once, for firmware and software alike.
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
    // Each check logs the firmware message again while no firmware link is stored.
    QCOMPARE(logged(*m_log), QStringList(2, APIConnection::NoFirmwareLinkMessage));

    offer("v1.0.0 fw.zip\n");
    AwaitTask(connection->CheckAPI());
    offer("app v1.0.0 sw\n");
    AwaitTask(connection->CheckAPI());
    // Once a firmware link is stored, a list without firmware logs nothing more, so the count
    // stays at 2.
    QCOMPARE(m_log->size(), 2);
}

void TestAPIConnection::gettersFetchOnlyWhileMissing()
{
    const auto connection = client();
    offer("app v1.0.0 sw\n");
    // With nothing stored, each of the two firmware getters fetches the list, and no firmware is
    // in it, hence two requests.
    QCOMPARE(AwaitTask(connection->GetFWVersion()), Utils::InvalidVersion);
    QCOMPARE(AwaitTask(connection->GetFWLink()), QString());
    QCOMPARE(m_server->RequestCount(VersionsPath), 2);

    // The software values were stored by those fetches, so these getters fetch nothing.
    QCOMPARE(AwaitTask(connection->GetSWVersion()), version("v1.0.0"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw"));
    QCOMPARE(m_server->RequestCount(VersionsPath), 2);

    // CheckAPI fetches whatever is stored.
    AwaitTask(connection->CheckAPI());
    QCOMPARE(m_server->RequestCount(VersionsPath), 3);
}

void TestAPIConnection::nonAuthoritativeAnswerCounts()
{
    // A 203 answer counts as a good one; the first getter stores both kinds, so the second needs
    // no fetch.
    m_server->SetAnswer(VersionsPath, HttpAnswer::Status(203, "v1.2.0 fw.zip\napp v1.1.0 sw\n"));
    const auto connection = client();
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.2.0"));
    QCOMPARE(AwaitTask(connection->GetSWLink()), QStringLiteral("sw"));
    QCOMPARE(m_server->RequestCount(VersionsPath), 1);
}

void TestAPIConnection::failedFetchesAreSilent_data()
{
    QTest::addColumn<HttpAnswer>("failure");

    // The body of an error answer is ignored, v9.0.0 included.
    QTest::newRow("404") << HttpAnswer::Status(404, "v9.0.0 not-this.zip\n");
    QTest::newRow("500") << HttpAnswer::Status(500, "v9.0.0 not-this.zip\n");
    HttpAnswer cut = HttpAnswer::Ok("v9.0.0 not-this.zip\napp v9.0.0 not-this\n");
    // The server cuts the connection partway through the answer.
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
    // The failed fetch did happen, yet nothing was logged and the earlier values stay.
    QCOMPARE(m_server->RequestCount(VersionsPath), 2);
    QVERIFY(m_log->isEmpty());
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v1.0.0"));
    QCOMPARE(AwaitTask(connection->GetFWLink()), QStringLiteral("fw.zip"));
    QCOMPARE(AwaitTask(connection->GetSWVersion()), version("v1.0.0"));
}

void TestAPIConnection::unreachableServiceRetries()
{
    QTcpServer closed;
    // Listening and then closing leaves a port that nothing listens on, so a connection to it is
    // refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    APIConnection connection(QStringLiteral("http://127.0.0.1:%1/versions.txt").arg(closed.serverPort()));
    closed.close();

    QCOMPARE(AwaitTask(connection.GetFWVersion()), Utils::InvalidVersion);
    QCOMPARE(AwaitTask(connection.GetSWLink()), QString());
    // A fetch that cannot connect logs nothing, not even closing messages.
    QVERIFY(m_log->isEmpty());

    // Each call while nothing is known tries again; the service is back now.
    APIConnection missingFile(QStringLiteral("file://") + m_temp->filePath(QStringLiteral("no-such-list.txt")));
    QCOMPARE(AwaitTask(missingFile.GetFWVersion()), Utils::InvalidVersion);
    QFile list(m_temp->filePath(QStringLiteral("no-such-list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("v4.0.0 fw.zip\n");
    list.close();
    // With the file there, this call fetches again and stores the firmware; only the software
    // message is logged, since the list has no software line.
    QCOMPARE(AwaitTask(missingFile.GetFWVersion()), version("v4.0.0"));
    QCOMPARE(logged(*m_log), QStringList{APIConnection::NoSoftwareLinkMessage});
}

void TestAPIConnection::fetchTimesOut()
{
    // Both limits in one wait: a server that never answers, and one whose body trickles past the 5 seconds.
    HttpAnswer silent = HttpAnswer::Ok("v9.0.0 never.zip\n");
    // The server never sends the headers.
    silent.headerDelayMs = -1;
    m_server->SetAnswer(VersionsPath, silent);
    // 87 bytes at one byte per 100 ms would take about 8.7 s, well past the 5 s limit.
    HttpAnswer trickle = HttpAnswer::Ok(QByteArray(70, ' ') + "\nv9.0.0 late.zip\n");
    trickle.blockSize = 1;
    trickle.blockDelayMs = 100;
    m_server->SetAnswer(QStringLiteral("/slow.txt"), trickle);

    const auto silentConnection = client();
    APIConnection slowConnection(m_server->Address(QStringLiteral("/slow.txt")));
    QElapsedTimer clock;
    clock.start();
    // Both fetches start before either is awaited, so they run side by side and the whole wait is
    // about one time-out.
    QCoro::Task<quint64> silentFetch = silentConnection->GetFWVersion();
    QCoro::Task<quint64> slowFetch = slowConnection.GetFWVersion();
    QCOMPARE(AwaitTask(std::move(silentFetch)), Utils::InvalidVersion);
    QCOMPARE(AwaitTask(std::move(slowFetch)), Utils::InvalidVersion);
    // Neither fetch gave up before the limit; 4900 ms leaves a little leeway for timer accuracy.
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::timeOutWithBodyUnread()
{
    // A server on a thread of its own sends the headers at once and a piece of the body just before the time-out,
    // while the UI thread is busy past the time-out: the piece waits unread when the reply is aborted, and an
    // aborted reply keeps counting such bytes without handing any out.
    constexpr int PieceAtMs = APIConnection::FetchTimeoutMs - 300;
    // Hands the listening port from the server thread to this thread; get() blocks until the
    // server listens.
    std::promise<quint16> port;
    std::unique_ptr<QThread> server(QThread::create([&port] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        port.set_value(listener.serverPort());
        if (!listener.waitForNewConnection(10000))
            return;
        const std::unique_ptr<QTcpSocket> socket(listener.nextPendingConnection());
        socket->waitForReadyRead(10000);
        socket->readAll();
        // The announced length is 1000, but only 16 body bytes ever follow, so the reply cannot
        // finish by itself.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        socket->waitForBytesWritten(10000);
        QThread::msleep(PieceAtMs);
        socket->write("v9.0.0 late.zip\n");
        socket->waitForBytesWritten(10000);
        socket->waitForDisconnected(10000);
    }));
    server->start();

    APIConnection connection(QStringLiteral("http://127.0.0.1:%1/versions.txt").arg(port.get_future().get()));
    // Blocks the UI thread for 1000 ms from 200 ms before the piece: with the 5 s limit the loop
    // is stuck from about 4500 to 5500 ms, and the piece arrives at about 4700 ms.
    QTimer::singleShot(PieceAtMs - 200, [] { QThread::msleep(1000); });
    QCOMPARE(AwaitTask(connection.GetFWVersion()), Utils::InvalidVersion);
    QVERIFY(m_log->isEmpty());
    // The thread ends once the client closes the connection, or at the latest when its 10 s waits
    // run out.
    QVERIFY(server->wait(15000));
}

void TestAPIConnection::listLimit_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<HttpAnswer>("answer");
    QTest::addColumn<bool>("taken");

    // Offers at the end of a list of the given size: the list is taken whole or not at all.
    const QByteArray offers = "v7.0.0 last.zip\napp v7.0.0 last\n";
    // Pads with line feeds before the offers to exactly size bytes; blank lines are dropped, so
    // only the offers count.
    const auto list = [&offers](qsizetype size) { return QByteArray(size - offers.size(), '\n') + offers; };
    const qsizetype limit = APIConnection::MaxListBytes;

    // Exactly MaxListBytes is still taken.
    QTest::newRow("at the limit") << "http" << HttpAnswer::Ok(list(limit)) << true;
    QTest::newRow("one byte over") << "http" << HttpAnswer::Ok(list(limit + 1)) << false;
    // Chunked framing announces no length up front, so the limit has to hold while the body is
    // read.
    HttpAnswer chunked = HttpAnswer::Ok(list(limit + 1));
    chunked.framing = HttpAnswer::Framing::Chunked;
    chunked.blockSize = 4096;
    QTest::newRow("one byte over, chunked") << "http" << chunked << false;
    HttpAnswer unannounced = HttpAnswer::Ok(list(10 * limit));
    // The body ends only when the server closes the connection.
    unannounced.framing = HttpAnswer::Framing::CloseDelimited;
    unannounced.blockSize = 64 * 1024;
    QTest::newRow("ten times the limit, no length") << "http" << unannounced << false;
    HttpAnswer understated = HttpAnswer::Ok(list(4 * limit));
    // A small announced length with a much longer body: the bytes that actually arrive are what
    // count.
    understated.announcedLength = 100;
    understated.framing = HttpAnswer::Framing::Chunked;
    QTest::newRow("four times the limit, a small length announced") << "http" << understated << false;
    // The same limit holds for a list read from a local file.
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
        // LocalFilePrefix followed by the absolute path makes a file URL.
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
    // Even a refused list logs nothing, not even closing messages.
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::localVersionList()
{
    const QString path = m_temp->filePath(QStringLiteral("versions.txt"));
    QFile list(path);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("app v1.0.0 file:///opt/app.pkg\nv2.0.0 file:///opt/fw.zip\n");
    list.close();

    // Spaces before the address are accepted.
    APIConnection connection(QStringLiteral("  file://") + path);
    QCOMPARE(AwaitTask(connection.GetFWVersion()), version("v2.0.0"));
    QCOMPARE(AwaitTask(connection.GetFWLink()), QStringLiteral("file:///opt/fw.zip"));
    QCOMPARE(AwaitTask(connection.GetSWLink()), QStringLiteral("file:///opt/app.pkg"));
}

void TestAPIConnection::addressFromEnvironment()
{
    qunsetenv("ORBA_UPDATE_SERVICE_URL");
    const QString built = APIConnection::UpdateServiceAddress();
    // Without the variable, the built-in address is used.
    QVERIFY(built.startsWith(QStringLiteral("http")));
    qputenv("ORBA_UPDATE_SERVICE_URL", m_server->Address(VersionsPath).toUtf8());
    QCOMPARE(APIConnection::UpdateServiceAddress(), m_server->Address(VersionsPath));

    offer("v5.0.0 fw.zip\n");
    APIConnection *const connection = APIConnection::GetConnection();
    // Every call returns the same object; it fetches from the address set in the environment
    // above.
    QCOMPARE(APIConnection::GetConnection(), connection);
    QCOMPARE(AwaitTask(connection->GetFWVersion()), version("v5.0.0"));
    // Unset again, so that no later test sees it.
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
        // QCoro::waitFor runs an event loop on the pool thread until each check ends.
        for (int i = 0; i < 10; ++i)
            QCoro::waitFor(connection->CheckAPI());
        return QCoro::waitFor(connection->GetSWVersion());
    });
    for (int i = 0; i < 10; ++i)
        AwaitTask(connection->CheckAPI());
    // The UI thread's download runs while the pool thread keeps fetching the list.
    const Utils::Result<QString> downloaded = AwaitTask(connection->GetLatestUpdate(QStringLiteral("port")));
    while (!startUpCheck.isFinished())
        QTest::qWait(10);

    QCOMPARE(startUpCheck.result(), version("v1.0.0"));
    QVERIFY(downloaded.Success());
    QCOMPARE(TestSupport::ReadAll(downloaded.Data()), package);
    // Ten checks on each thread make 20 list fetches; the getter and the download fetched no list,
    // since both links were stored.
    QCOMPARE(m_server->RequestCount(VersionsPath), 20);
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::downloadedVersionBeforeAnyPackage()
{
    const auto connection = client();
    // Nothing has been downloaded yet, and asking fetches no list.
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
    // Reports carry the caller's label and a whole percentage.
    QSignalSpy progress(connection.get(), &APIConnection::DownloadProgressChanged);

    const Utils::Result<QString> first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("ttyACM0")));
    QVERIFY(first.Success());
    QCOMPARE(TestSupport::ReadAll(first.Data()), package);
    // The package lands under the test's own temporary folder.
    QVERIFY(first.Data().startsWith(m_temp->path()));
    QVERIFY(!progress.isEmpty());
    // Every report carries the label passed to GetLatestUpdate.
    for (const QList<QVariant> &report : std::as_const(progress))
        QCOMPARE(report.at(0).toString(), QStringLiteral("ttyACM0"));
    // The last report is 100.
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
    // One transfer in all for both calls.
    QCOMPARE(m_server->RequestCount(QStringLiteral("/fw-2.zip")), 1);

    // A lower offer later on changes nothing either.
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    QCOMPARE(AwaitTask(connection->GetLatestUpdate(QStringLiteral("ttyACM0"))).Data(), first.Data());
    // Still a single package file.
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

    // The tagged v1.1.0 line beats the two-field v1.0.0 line, so its link is downloaded.
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\nfw v1.1.0 " + link(QStringLiteral("/fw-2.zip")) +
                  "\n");
    AwaitTask(connection->CheckAPI());
    const Utils::Result<QString> second = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QVERIFY(second.Success());
    QVERIFY(second.Data() != first);
    QCOMPARE(TestSupport::ReadAll(second.Data()), QByteArray("package two"));
    // The earlier package is left untouched beside the new one, hence two files.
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

    // No answer is set for /gone.zip, so this package cannot be fetched.
    offerFirmware("v2.0.0 " + link(QStringLiteral("/gone.zip")) + "\n");
    AwaitTask(connection->CheckAPI());
    const Utils::Result<QString> refused = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QVERIFY(!refused.Success());
    // This failure comes back as a failed Result with its message, which is also logged once.
    QCOMPARE(refused.Error(), APIConnection::DownloadFailedMessage);
    QCOMPARE(logged(*m_log), QStringList{APIConnection::DownloadFailedMessage});
    QCOMPARE(m_server->RequestCount(QStringLiteral("/gone.zip")), 1);
    QCOMPARE(packagesOnDisk().size(), 1);

    const Utils::Result<quint64> downloaded = AwaitTask(connection->GetDonwloadedVersion());
    // The stored version is back to v1.0.0.
    QCOMPARE(downloaded.Data(), version("v1.0.0"));
    // The earlier package is still offered as the one on disk; the next call tries the newer one again.
    QVERIFY(!AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Success());
    // The second call asked for the newer package again.
    QCOMPARE(m_server->RequestCount(QStringLiteral("/gone.zip")), 2);
    QVERIFY(QFile::exists(first));
}

void TestAPIConnection::refusedFirstPackage()
{
    offerFirmware("v2.0.0 " + link(QStringLiteral("/gone.zip")) + "\n");
    const auto connection = client();
    // The very first package fails, so nothing is stored.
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
    const QByteArray package = TestSupport::RandomBytes(4 * 1024 * 1024 + 100);
    local.write(package);
    local.close();
    // A file link: the package is copied into the run folder, not used in place.
    offerFirmware("v3.0.0 file://" + QFile::encodeName(path) + "\n");
    const auto connection = client();

    // The caller's event loop keeps running while the file is copied: a timer that fires on every pass of it
    // ticks between the progress reports.
    QStringList events;
    QTimer everyPass;
    // Records one "tick" per run of timer events, so the list shows only whether the loop ran
    // between reports.
    connect(&everyPass, &QTimer::timeout, this, [&events] {
        if (events.isEmpty() || events.last() != QStringLiteral("tick"))
            events << QStringLiteral("tick");
    });
    connect(connection.get(), &APIConnection::DownloadProgressChanged, this,
            [&events](const QString &label, qint32 percentage) {
                events << QStringLiteral("%1 %2").arg(label).arg(percentage);
            });
    // A 0 ms timer fires on every pass of the event loop.
    everyPass.start(0);
    const Utils::Result<QString> copied = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    everyPass.stop();

    QVERIFY(copied.Success());
    // The result is the copy, not the source file.
    QVERIFY(copied.Data() != path);
    QCOMPARE(TestSupport::ReadAll(copied.Data()), package);
    QCOMPARE(AwaitTask(connection->GetDonwloadedVersion()).Data(), version("v3.0.0"));
    // The same progress as a download: whole percentages as they change, up to 100.
    const QStringList reports = events.filter(QRegularExpression(QStringLiteral("^a ")));
    // The copy of a bit over 4 MiB reports in several steps.
    QVERIFY(reports.size() > 2);
    QCOMPARE(reports.last(), QStringLiteral("a 100"));
    const qsizetype firstReport = events.indexOf(reports.first());
    const qsizetype lastReport = events.lastIndexOf(reports.last());
    // A tick between the first and the last report shows that the loop ran during the copy.
    QVERIFY2(events.mid(firstReport, lastReport - firstReport).contains(QStringLiteral("tick")),
             qPrintable(events.join(QLatin1Char(','))));
    QVERIFY(m_log->isEmpty());
}

void TestAPIConnection::localSourceRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a device that never ends") << "device";
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a folder") << "folder";
}

void TestAPIConnection::localSourceRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir scratch;
    // The "device" case keeps /dev/zero.
    QString source = QStringLiteral("/dev/zero");
    QProcess writer;
    if (kind == "pipe") {
        source = scratch.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        // Something at the other end, so that a copy of the pipe would end.
        writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf package > \"$0\""), source});
        QVERIFY(writer.waitForStarted());
    } else if (kind == "folder") {
        source = scratch.path();
    }
    // A copy of a source that never ends fails on a full folder at the latest.
    if (!SmallFileSystem::Path().isEmpty())
        qputenv("TMPDIR", QFile::encodeName(SmallFileSystem::Path()));
    offerFirmware("v3.0.0 file://" + QFile::encodeName(source) + "\n");
    const auto connection = client();

    QString message;
    try {
        AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    } catch (const TransferError &error) {
        message = error.Message();
    }
    // The source is refused by its kind before any bytes are copied, and the message names it.
    QCOMPARE(message, QStringLiteral("Cannot copy %1: it is not a regular file").arg(source));
    QVERIFY(packagesOnDisk().isEmpty());
    QVERIFY(!AwaitTask(connection->GetDonwloadedVersion()).Success());
    // Back to the test's own folder.
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    // Ends the writer, which may still be blocked on a pipe that nobody opened.
    writer.kill();
    writer.waitForFinished();
}

void TestAPIConnection::noFirmwareLink()
{
    offer("app v1.0.0 sw\n");
    const auto connection = client();
    // Without a firmware link the call throws TransferError.
    QVERIFY_THROWS_EXCEPTION(TransferError, AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))));
    QVERIFY(!AwaitTask(connection->GetDonwloadedVersion()).Success());
    QVERIFY(packagesOnDisk().isEmpty());
    // The firmware message is logged twice over these calls.
    QCOMPARE(logged(*m_log), QStringList(2, APIConnection::NoFirmwareLinkMessage));
}

void TestAPIConnection::brokenPackageFetch_data()
{
    QTest::addColumn<QString>("brokenLink");
    QTest::addColumn<HttpAnswer>("packageAnswer");
    QTest::addColumn<QString>("temporaryFolder"); // "" keeps the test's own
    QTest::addColumn<QString>("reason");          // what the error says, <folder> the temporary folder

    QTest::newRow("missing local file") << QStringLiteral("file:///nonexistent/orba/fw.zip") << HttpAnswer()
                                        << QString()
                                        << QStringLiteral("Cannot read /nonexistent/orba/fw.zip: "
                                                          "No such file or directory");
    HttpAnswer cut = HttpAnswer::Ok(TestSupport::RandomBytes(50000));
    cut.cutAfter = 20000;
    QTest::newRow("transfer breaks off") << QStringLiteral("/fw-2.zip") << cut << QString()
                                         << QStringLiteral("broke off");
    // Replaced below by a port that nothing listens on; an empty reason matches any message.
    QTest::newRow("connection refused") << QStringLiteral("refused") << HttpAnswer() << QString() << QString();

    // Larger than the small file system.
    const HttpAnswer large = HttpAnswer::Ok(TestSupport::RandomBytes(1024 * 1024));
    // 1 MiB, larger than the small file system, so the write runs out of room.
    QTest::newRow("temporary folder full while downloading")
        << QStringLiteral("/fw-2.zip") << large << "full" << QStringLiteral(": No space left on device");
    QTest::newRow("temporary folder full while copying")
        << QStringLiteral("local") << large << "full" << QStringLiteral(": No space left on device");
    QTest::newRow("temporary folder missing")
        << QStringLiteral("/fw-2.zip") << large << "missing"
        << QStringLiteral("The temporary folder <folder> cannot be used: No such file or directory");
    QTest::newRow("temporary folder is a plain file")
        << QStringLiteral("local") << large << "file"
        << QStringLiteral("The temporary folder <folder> cannot be used: Not a directory");
}

void TestAPIConnection::brokenPackageFetch()
{
    QFETCH(QString, brokenLink);
    QFETCH(HttpAnswer, packageAnswer);
    QFETCH(QString, temporaryFolder);
    QFETCH(QString, reason);
    m_server->SetAnswer(QStringLiteral("/fw-1.zip"), HttpAnswer::Ok("package one"));
    m_server->SetAnswer(QStringLiteral("/fw-2.zip"), packageAnswer);
    offerFirmware("v1.0.0 " + link(QStringLiteral("/fw-1.zip")) + "\n");
    const auto connection = client();
    const QString first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Data();
    QVERIFY(!first.isEmpty());
    const QStringList packagesBefore = packagesOnDisk();

    QTemporaryDir scratch;
    // Links that start with "/" become addresses on the test server; "local" becomes a file
    // holding the answer's body.
    if (brokenLink.startsWith(QLatin1Char('/'))) {
        brokenLink = m_server->Address(brokenLink);
    } else if (brokenLink == QStringLiteral("local")) {
        const QString local = scratch.filePath(QStringLiteral("local.zip"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(packageAnswer.body);
        file.close();
        brokenLink = QStringLiteral("file://") + local;
    }
    QTcpServer closed;
    if (brokenLink == QStringLiteral("refused")) {
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        brokenLink = QStringLiteral("http://127.0.0.1:%1/fw.zip").arg(closed.serverPort());
        closed.close();
    }
    QString folder = m_temp->path();
    if (temporaryFolder == "full") {
        if (SmallFileSystem::Path().isEmpty())
            QSKIP(qPrintable(SmallFileSystem::WhyMissing()));
        folder = SmallFileSystem::Path();
        // Room for a block and a half: the file system fills up in the middle of a write.
        QVERIFY(SmallFileSystem::FillLeaving(12 * 1024));
    } else if (temporaryFolder == "missing") {
        folder = scratch.filePath(QStringLiteral("missing"));
    } else if (temporaryFolder == "file") {
        folder = scratch.filePath(QStringLiteral("plain"));
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    offerFirmware("v2.0.0 " + brokenLink.toUtf8() + "\n");
    AwaitTask(connection->CheckAPI());
    // TMPDIR moves only after the list fetch, so only the package goes to the broken folder.
    qputenv("TMPDIR", QFile::encodeName(folder));
    QString message;
    try {
        AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    } catch (const TransferError &error) {
        message = error.Message();
    }
    QStringList leftInFolder;
    // The files left in the broken folder are listed before TMPDIR goes back.
    if (QFileInfo(folder).isDir()) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            leftInFolder << QFileInfo(files.next()).fileName();
    }
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));

    QVERIFY2(!message.isEmpty(), "no TransferError");
    // <folder> becomes the TMPDIR value as set, which is the form the message names.
    QVERIFY2(message.contains(QString(reason).replace(QStringLiteral("<folder>"), folder)), qPrintable(message));
    // The new file is gone and the earlier package is the stored one again; nothing is logged, and nothing was
    // written anywhere else.
    QCOMPARE(AwaitTask(connection->GetDonwloadedVersion()).Data(), version("v1.0.0"));
    // The run folder under the test's own folder holds the same packages as before.
    QCOMPARE(packagesOnDisk(), packagesBefore);
    QCOMPARE(TestSupport::ReadAll(first), QByteArray("package one"));
    QVERIFY(m_log->isEmpty());
    if (folder != m_temp->path())
        QCOMPARE(leftInFolder, temporaryFolder == "full" ? QStringList{QStringLiteral("filler")} : QStringList());
    // Nothing named orba-* appeared in the current folder.
    QCOMPARE(QDir::current().entryList({QStringLiteral("orba-*")}, QDir::AllEntries), QStringList());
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
    // The first report means the download is under way.
    QVERIFY(progress.wait());
    // Made while the package is being written.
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
    // All three calls share one transfer.
    QCOMPARE(m_server->RequestCount(QStringLiteral("/fw-1.zip")), 1);
    for (const QList<QVariant> &report : std::as_const(progress))
        QCOMPARE(report.at(0).toString(), QStringLiteral("first"));
    QCOMPARE(packagesOnDisk().size(), 1);
}

void TestAPIConnection::changedPackageIsFetchedAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("other bytes of the same length") << "replaced";
    QTest::newRow("a link to a copy") << "link";
}

void TestAPIConnection::changedPackageIsFetchedAgain()
{
    QFETCH(QString, change);
    const QByteArray package = TestSupport::RandomBytes(100000);
    m_server->SetAnswer(QStringLiteral("/fw-2.zip"), HttpAnswer::Ok(package));
    offerFirmware("v2.0.0 " + link(QStringLiteral("/fw-2.zip")) + "\n");
    const auto connection = client();
    const QString first = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a"))).Data();
    QCOMPARE(TestSupport::ReadAll(first), package);

    QTemporaryDir scratch;
    if (change == "cut") {
        // The stored file is cut to half its length.
        QVERIFY(QFile::resize(first, package.size() / 2));
    } else if (change == "replaced") {
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Same length as the package but other bytes.
        file.write(TestSupport::RandomBytes(package.size() + 1).mid(1));
    } else {
        const QString copy = scratch.filePath(QStringLiteral("copy.zip"));
        QVERIFY(QFile::copy(first, copy));
        QVERIFY(QFile::remove(first));
        // The copy stays outside, and for "link" a link to it takes the file's place.
        if (change == "link")
            QVERIFY(QFile::link(copy, first));
    }

    QSignalSpy progress(connection.get(), &APIConnection::DownloadProgressChanged);
    const Utils::Result<QString> second = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QVERIFY(second.Success());
    QCOMPARE(TestSupport::ReadAll(second.Data()), package);
    // The package is fetched again into a real file, not into the link.
    QVERIFY(!QFileInfo(second.Data()).isSymLink());
    QCOMPARE(m_server->RequestCount(QStringLiteral("/fw-2.zip")), 2);
    QVERIFY(!progress.isEmpty());
    // The change is logged once, with the path of the old file.
    QCOMPARE(logged(*m_log), QStringList{APIConnection::PackageChangedText + first});
    QCOMPARE(AwaitTask(connection->GetDonwloadedVersion()).Data(), version("v2.0.0"));

    // Whole again: handed back as it is.
    const Utils::Result<QString> third = AwaitTask(connection->GetLatestUpdate(QStringLiteral("a")));
    QCOMPARE(third.Data(), second.Data());
    // No new transfer.
    QCOMPARE(m_server->RequestCount(QStringLiteral("/fw-2.zip")), 2);
}

void TestAPIConnection::plantedLinkIsNeverFollowed()
{
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    HttpAnswer late = HttpAnswer::Ok(TestSupport::RandomBytes(100000));
    // The 500 ms before the headers leaves time to swap the files.
    late.headerDelayMs = 500;
    m_server->SetAnswer(QStringLiteral("/fw-2.zip"), late);
    offerFirmware("v2.0.0 " + link(QStringLiteral("/fw-2.zip")) + "\n");
    const auto connection = client();
    AwaitTask(connection->CheckAPI());

    // While the response headers are awaited, every package file that is already there is swapped for a link
    // to another file of the user's, as someone else on the machine could do in a shared folder.
    QCoro::Task<Utils::Result<QString>> fetch = connection->GetLatestUpdate(QStringLiteral("a"));
    // Well inside the header delay.
    QTest::qWait(200);
    QDirIterator files(m_temp->path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (QFileInfo(path).fileName().startsWith(QStringLiteral("orba-firmware-")))
            QVERIFY(QFile::remove(path) && QFile::link(victim, path));
    }
    const Utils::Result<QString> fetched = AwaitTask(std::move(fetch));

    // The file behind the links was not written to.
    QCOMPARE(TestSupport::ReadAll(victim), QByteArray("precious"));
    QVERIFY(fetched.Success());
    QVERIFY(!QFileInfo(fetched.Data()).isSymLink());
    QCOMPARE(TestSupport::ReadAll(fetched.Data()), late.body);
    // Written in a folder only its owner can enter.
    QCOMPARE(QFileInfo(fetched.Data()).path(), TemporaryFolder::RunFolder().Data());
    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(fetched.Data()).path()).constData(), &status), 0);
    // The run folder is open to its owner only.
    QCOMPARE(status.st_mode & 0777, mode_t(0700));
}

QTEST_GUILESS_MAIN(TestAPIConnection)
#include "tst_api_connection.moc"
