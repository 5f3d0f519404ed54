/*
 * Drives the device updater's three window commands (searching for a newer firmware, updating,
 * uploading settings) against a simulated update service and simulated headsets, and checks the
 * lines the recorder captured, the log, the page state and the headset journal. Each test sets up
 * an offer on `m_rig.service`, attaches a headset through `m_rig.Attach`, runs a command to its
 * end with `AwaitTask`, then compares the UI calls in order. The firmware client keeps its
 * downloaded package and the highest offer across the whole run, so the slots depend on their
 * declared order and on offers rising from one test to the next. Helper functions build the
 * expected recorder lines and strip out download percentages, which vary in count.
 */
#include "api/api_connection.h"
#include "await_task.h"
#include "event_recorder.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "text/messages.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace TestSupport;
using namespace UpdaterTest;
using Common::Properties::messages;

namespace {

// Most tests use this port. `OtherPort` is added only when two headsets search at once.
const QString Port = QStringLiteral("/dev/ttyACM0");
const QString OtherPort = QStringLiteral("/dev/ttyACM1");
// The command puts this text before the client's message when it logs a failed fetch.
// `refusedPackage` checks its length, which is 32 characters including the trailing space.
const QString FailedPrefix = QStringLiteral("Could not get the new firmware: ");

// A package body that arrives in many blocks, so the download reports many percentages.
HttpAnswer slowPackage()
{
    // 200 × 1024 = 204800 random bytes sent in 4096-byte blocks gives 50 blocks, each 1 ms apart.
    // That is enough reports for the `percentages.size() > 10` check.
    HttpAnswer answer = HttpAnswer::Ok(RandomBytes(200 * 1024));
    answer.blockSize = 4096;
    answer.blockDelayMs = 1;
    return answer;
}

// Starts one of the commands that the window starts (search, update, upload) and waits for its end.
void runToItsEnd(DeviceUpdater &updater, const QString &command)
{
    // Any string other than "search" or "update" runs the settings upload with the stored settings
    // state.
    if (command == "search")
        AwaitTask(updater.SearchForNewUpdate(Port));
    else if (command == "update")
        AwaitTask(updater.UpdateDevice(Port));
    else
        AwaitTask(updater.UploadConfig(Port, StoredSettingsState()));
}

QString questionLine(const QString &port)
{
    // The third argument of the question line is empty. Tests compare against this exact text.
    return QStringLiteral("MessageBoxDeviceFoundNewUpdate(%1, %2, )").arg(port, messages::SearchForUpdate());
}

QString spinning(const QString &port)
{
    return Line::PortOnly(QStringLiteral("SetProgressBarSpinning"), port);
}

QString available(const QString &port, const QString &version)
{
    return QStringLiteral("SetAvailableVersion(%1, %2)").arg(port, version);
}

// The lines without the download's percentages (every bar value after the first one past status 11).
QStringList withoutPercentages(const QStringList &lines, const QString &port)
{
    // Drops every `SetProgressBarValue` line for `port` from the status 11 line up to the next
    // `SetStatusBarMessage` line, and keeps everything else. For example, [Value 0, Status 11,
    // Value 4, Value 9, Status 13] becomes [Value 0, Status 11, Status 13]. Bar values for other
    // ports are kept.
    QStringList kept;
    bool downloading = false;
    for (const QString &line : lines) {
        // This line is itself a `SetStatusBarMessage` line, so it must be tested before the reset
        // branch, or downloading would never be set.
        if (line == Line::Status(port, 11))
            downloading = true;
        else if (downloading && line.startsWith(QStringLiteral("SetProgressBarValue(%1, ").arg(port)))
            continue;
        else if (line.startsWith(QStringLiteral("SetStatusBarMessage(")))
            downloading = false;
        kept << line;
    }
    return kept;
}

bool risesToHundredOnce(const QList<int> &percentages)
{
    // An empty list, or one that does not end at 100, fails. A single [100] passes.
    if (percentages.isEmpty() || percentages.last() != 100)
        return false;
    // Values must rise strictly. [3, 50, 100] passes, but [3, 50, 50, 100] fails because a percent
    // was reported twice.
    for (qsizetype i = 1; i < percentages.size(); ++i) {
        if (percentages.at(i) <= percentages.at(i - 1))
            return false;
    }
    return true;
}

} // namespace

// `m_rig` is not declared here, so it comes from `WorkflowTestCase`. QtTest runs the private slots
// in the order declared below.
class TestUpdateSearch : public WorkflowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // In this order: the client keeps its downloaded package and the highest offer for the whole run.
    void fetchErrors_data();
    void fetchErrors();
    void firstAndSecondSearchOfTheRun();
    void newerOfferBetweenSearches();
    void refusedPackage();
    void brokenDownloadShowsFailure();
    void question_data();
    void question();
    void twoDevicesSearchAtOnce();
    void portLeftTheList();
    void errorEndsCommand_data();
    void errorEndsCommand();
};

void TestUpdateSearch::fetchErrors_data()
{
    // Each row names the failure set up on the service, the command run, and a piece of text that
    // the log line just before status 12 must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error"); // a part of the logged error

    // First of the run: the first two kinds need a client that has never seen a firmware offer. Each later kind
    // offers a version above the one before, all below those of the tests that follow. A settings upload fetches
    // only when firmware is offered, so it meets the first two kinds never.
    const QString noLink = APIConnection::NoFirmwareLinkMessage;
    // `kinds`, `names` and `errors` are parallel lists indexed by `i`. With 2 commands for the
    // first two kinds and 3 for the rest, this yields 2×2 + 3×3 = 13 rows.
    const QStringList kinds = {QStringLiteral("no link"), QStringLiteral("unreachable"), QStringLiteral("time-out"),
                               QStringLiteral("broken off"), QStringLiteral("missing local")};
    const QStringList names = {QStringLiteral("no firmware link in the list"),
                               QStringLiteral("update service unreachable"),
                               QStringLiteral("no response headers within 5 s"), QStringLiteral("transfer broken off"),
                               QStringLiteral("missing local source")};
    const QStringList errors = {noLink, noLink, QStringLiteral("No answer from"), QStringLiteral("broke off"),
                                QStringLiteral("absent.zip")};
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        QStringList commands = {QStringLiteral("search"), QStringLiteral("update")};
        // Upload rows are added only from the third kind on, where a firmware offer exists.
        if (i >= 2)
            commands << QStringLiteral("upload");
        for (const QString &command : commands)
            QTest::addRow("%s, %s", qPrintable(names.at(i)), qPrintable(command))
                << kinds.at(i) << command << errors.at(i);
    }
}

void TestUpdateSearch::fetchErrors()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QString, error);

    const QByteArray software = WorkflowRig::SoftwareLine;
    // The "no link" kind serves a version list holding only the software line, so no firmware
    // entry is offered.
    if (kind == "no link") {
        m_rig.service.SetVersionList(software);
    } else if (kind == "unreachable") {
        m_rig.service.SetVersionAnswer(HttpAnswer::Status(503));
    } else if (kind == "time-out") {
        // The row name says no response headers arrive within 5 s. The body text is never
        // delivered.
        HttpAnswer silent = HttpAnswer::Ok("never sent");
        silent.headerDelayMs = -1;
        m_rig.Offer(QStringLiteral("v1.2.1.8"), QStringLiteral("/silent.zip"), silent);
    } else if (kind == "broken off") {
        HttpAnswer cut = slowPackage();
        // The 200 KiB package body is cut off after 20 KiB, so the transfer breaks off early in
        // the download.
        cut.cutAfter = 20 * 1024;
        m_rig.Offer(QStringLiteral("v1.2.1.9"), QStringLiteral("/cut.zip"), cut);
    } else {
        // The file is named inside the packages directory but never created. The version list then
        // points at it through the client's local-file prefix.
        const QString absent = m_rig.packages->filePath(QStringLiteral("absent.zip"));
        m_rig.service.SetVersionList(software + "v1.2.1.10 " + APIConnection::LocalFilePrefix.toUtf8() +
                                     absent.toUtf8() + '\n');
    }
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    // The logged signal is spied on before the command runs, so its lines come from this test
    // only.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    // Log lines and status lines in the order they come, so the line logged with the failure can be told from the
    // client's own lines.
    QStringList timeline;
    // Used as the connection context. It is destroyed before `timeline`, which ends both
    // connections, so the lambdas never write into a destroyed list.
    QObject listening;
    connect(Logger::GetLogger(), &Logger::LogEvent, &listening,
            [&timeline](const QString &text) { timeline << text.chopped(1); });
    connect(m_rig.updater.get(), &DeviceUpdater::SetStatusBarMessage, &listening,
            [&timeline](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
                timeline << QStringLiteral("status %1").arg(int(status));
            });

    // Nobody awaits a command the window starts: it must end by itself, with the error shown and logged.
    runToItsEnd(*m_rig.updater, command);

    // The same status sequence 9, 11, 12 holds for every kind and command, including upload.
    QCOMPARE(Statuses(m_rig.recorder->lines(), Port), (QList<int>{9, 11, 12}));
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 0 of 100, status 12, update shown enabled, settings shown enabled"));
    const qsizetype failed = timeline.indexOf(QStringLiteral("status 12"));
    // `failed > 0` guarantees that a line comes before status 12. That line is the client's
    // failure message, which must contain the row's error text.
    QVERIFY2(failed > 0 && timeline.at(failed - 1).contains(error), qPrintable(timeline.join('\n')));
    // Only for search is the last logged line checked to be the prefix plus the client's message.
    if (command == "search")
        QCOMPARE(LoggedLines(logged).last(), FailedPrefix + timeline.at(failed - 1));
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("MessageBoxDeviceFoundNewUpdate")}), QStringList());
    // The headset was not touched.
    QCOMPARE(headset.JournalCommands(), QStringList());
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
}

void TestUpdateSearch::firstAndSecondSearchOfTheRun()
{
    m_rig.Offer(QStringLiteral("v1.2.2.0"), QStringLiteral("/fw-1.2.2.0.zip"), slowPackage());
    m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    QStringList lines = m_rig.recorder->lines();
    // The head of the first search runs up to status 11. The percentages after it are removed from
    // the comparison and checked separately.
    const QStringList head = {spinning(Port),
                              Line::Status(Port, 9),
                              available(Port, QStringLiteral("v1.2.2.0")),
                              Line::PortOnly(QStringLiteral("SetProgressBarContinious"), Port),
                              Line::Value(Port, 0),
                              Line::Maximum(Port, 100),
                              Line::Status(Port, 11)};
    QCOMPARE(withoutPercentages(lines, Port), (head + QStringList{Line::Status(Port, 13), questionLine(Port)}));
    // `mid(1)` skips the bar's reset to 0 that comes before status 11, leaving only the download's
    // percentages.
    const QList<int> percentages = BarValues(lines, Port).mid(1);
    QVERIFY2(percentages.size() > 10 && risesToHundredOnce(percentages), qPrintable(lines.join('\n')));
    QCOMPARE(m_rig.service.Requests(QStringLiteral("/fw-1.2.2.0.zip")), 1);
    QVERIFY(!LoggedLines(logged).contains(QStringLiteral("No newer update.")));

    m_rig.recorder->clear();
    logged.clear();
    // The second search with the same offer must not transfer again. Its request count stays at 1,
    // and status 10 with "No newer update." replaces the download percentages. The comparison is
    // unfiltered, so no percentage line may appear.
    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    QCOMPARE(m_rig.recorder->lines(), (QStringList{spinning(Port), Line::Status(Port, 9)} + Line::BarReset(Port) +
                                       QStringList{Line::Status(Port, 10)} + head.mid(2) +
                                       QStringList{Line::Status(Port, 13), questionLine(Port)}));
    QCOMPARE(m_rig.service.Requests(QStringLiteral("/fw-1.2.2.0.zip")), 1);
    QVERIFY(LoggedLines(logged).contains(QStringLiteral("No newer update.")));
}

void TestUpdateSearch::newerOfferBetweenSearches()
{
    m_rig.Offer(QStringLiteral("v1.2.2.1"), QStringLiteral("/fw-1.2.2.1.zip"), slowPackage());
    m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));

    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    const QStringList lines = m_rig.recorder->lines();
    QCOMPARE(
        withoutPercentages(lines, Port),
        (QStringList{spinning(Port), Line::Status(Port, 9), available(Port, QStringLiteral("v1.2.2.1"))} +
         Line::BarReset(Port) +
         QStringList{Line::Maximum(Port, 100), Line::Status(Port, 11), Line::Status(Port, 13), questionLine(Port)}));
    QVERIFY(risesToHundredOnce(BarValues(lines, Port).mid(1)));
    QCOMPARE(m_rig.service.Requests(QStringLiteral("/fw-1.2.2.1.zip")), 1);
}

void TestUpdateSearch::refusedPackage()
{
    // The service answers 404 for the package. The bar is reset twice, once before the fetch and
    // once after the refusal, and status 12 follows.
    m_rig.Offer(QStringLiteral("v1.2.2.2"), QStringLiteral("/fw-1.2.2.2.zip"), HttpAnswer::Status(404));
    m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    QCOMPARE(m_rig.recorder->lines(),
             (QStringList{spinning(Port), Line::Status(Port, 9), available(Port, QStringLiteral("v1.2.2.2"))} +
              Line::BarReset(Port) + QStringList{Line::Maximum(Port, 100), Line::Status(Port, 11)} +
              Line::BarReset(Port) + QStringList{Line::Status(Port, 12)}));
    // The client's message as the client logs it, as the search logs it, and as the command logs what it got.
    const QString refused = APIConnection::DownloadFailedMessage;
    const QStringList lines = LoggedLines(logged);
    // The last three log lines are the same message from three places: the client, the search, and
    // the command with `FailedPrefix` in front.
    QCOMPARE(lines.mid(lines.size() - 3), (QStringList{refused, refused, FailedPrefix + refused}));
    QCOMPARE(FailedPrefix.size(), 32);
}

void TestUpdateSearch::brokenDownloadShowsFailure()
{
    HttpAnswer cut = slowPackage();
    // The cut comes well past the start of the 200 KiB body, so at least one percentage above 0 is
    // reported before the break.
    cut.cutAfter = 120 * 1024;
    m_rig.Offer(QStringLiteral("v1.2.2.3"), QStringLiteral("/fw-1.2.2.3.zip"), cut);
    m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));

    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    QStringList lines = m_rig.recorder->lines();
    QCOMPARE(withoutPercentages(lines, Port),
             (QStringList{spinning(Port), Line::Status(Port, 9), available(Port, QStringLiteral("v1.2.2.3"))} +
              Line::BarReset(Port) +
              QStringList{Line::Maximum(Port, 100), Line::Status(Port, 11),
                          Line::PortOnly(QStringLiteral("SetProgressBarContinious"), Port), Line::Status(Port, 12)}));
    // The bar rose with the download before it broke off, and was then reset.
    const QList<int> percentages = BarValues(lines, Port).mid(1);
    // The second-to-last value must be above 0 and the last must be 0. This shows that the bar
    // rose and was then reset after the break.
    QVERIFY2(percentages.size() > 1 && percentages.at(percentages.size() - 2) > 0 && percentages.last() == 0,
             qPrintable(lines.join('\n')));
    const QStringList failures = LoggedLines(logged).filter(QStringLiteral("broke off"));
    // Two log lines mention the break. Only the second one carries `FailedPrefix`.
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures.at(1).startsWith(FailedPrefix), qPrintable(failures.at(1)));

    // The broken search let go of its progress filter: the next download reports each percent once.
    m_rig.service.SetAnswer(QStringLiteral("/fw-1.2.2.3.zip"), slowPackage());
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    lines = m_rig.recorder->lines();
    QVERIFY(risesToHundredOnce(BarValues(lines, Port).mid(1)));
    QCOMPARE(lines.last(), questionLine(Port));
}

void TestUpdateSearch::question_data()
{
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<bool>("asked");

    QTest::newRow("device has the offered version") << "v1.2.2.3" << false;
    QTest::newRow("device one step below") << "v1.2.2.2" << true;
    QTest::newRow("device newer than the offer") << "v1.3.0.0" << false;
}

void TestUpdateSearch::question()
{
    QFETCH(QString, deviceVersion);
    QFETCH(bool, asked);

    m_rig.Attach(Port, deviceVersion);
    AwaitTask(m_rig.updater->SearchForNewUpdate(Port));
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("MessageBoxDeviceFoundNewUpdate")}),
             asked ? QStringList{questionLine(Port)} : QStringList());
    // Status 13 is the last line, or the second-to-last when the question line follows it.
    QCOMPARE(m_rig.recorder->lines().at(m_rig.recorder->lines().size() - (asked ? 2 : 1)), Line::Status(Port, 13));
}

void TestUpdateSearch::twoDevicesSearchAtOnce()
{
    m_rig.Offer(QStringLiteral("v1.2.2.4"), QStringLiteral("/fw-1.2.2.4.zip"), slowPackage());
    // Both headsets are added with stored settings, and a pass is run over both ports before the
    // searches. The recorder is then cleared so only the search lines remain.
    m_rig.updater->developmentMode = true;
    for (const QString &port : {Port, OtherPort})
        m_rig.root->AddHeadset(port).SetSettingsDocument(StoredSettings());
    RunPass(*m_rig.updater, {Port, OtherPort});
    m_rig.recorder->clear();

    // Both searches are started before either is awaited, so they overlap on the one client.
    QCoro::Task<> first = m_rig.updater->SearchForNewUpdate(Port);
    QCoro::Task<> second = m_rig.updater->SearchForNewUpdate(OtherPort);
    AwaitTask(std::move(first));
    AwaitTask(std::move(second));

    // One package fetch for both: the search that reaches the client second waits for the fetch and then takes the
    // package without a transfer. Either may come first; only the one that downloads sees percentages.
    QCOMPARE(m_rig.service.Requests(QStringLiteral("/fw-1.2.2.4.zip")), 1);
    const QStringList lines = m_rig.recorder->lines();
    QList<int> downloading = BarValues(lines, Port);
    QList<int> waiting = BarValues(lines, OtherPort);
    // The order of the two searches is not fixed. Whichever port's values rise to 100 counts as
    // the downloader, and the lists are swapped when it is `OtherPort`.
    if (!risesToHundredOnce(downloading.mid(1)))
        std::swap(downloading, waiting);
    QVERIFY2(risesToHundredOnce(downloading.mid(1)), qPrintable(lines.join('\n')));
    QVERIFY(!waiting.isEmpty());
    // The search that waited for the other's fetch reports at least one bar value, and all of its
    // values are 0.
    QCOMPARE(waiting, QList<int>(waiting.size(), 0));
    QStringList questions = m_rig.recorder->linesOf({QStringLiteral("MessageBoxDeviceFoundNewUpdate")});
    // The two questions can come in either order, so they are sorted before comparing.
    questions.sort();
    QCOMPARE(questions, (QStringList{questionLine(Port), questionLine(OtherPort)}));
}

void TestUpdateSearch::portLeftTheList()
{
    m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    // No headset was attached on this port. The search still ends with status 13 for it and asks
    // no question.
    const QString gone = QStringLiteral("/dev/ttyACM7");
    AwaitTask(m_rig.updater->SearchForNewUpdate(gone));
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("SetStatusBarMessage")}).last(), Line::Status(gone, 13));
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("MessageBoxDeviceFoundNewUpdate")}), QStringList());
}

void TestUpdateSearch::errorEndsCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<int>("throwAt"); // the status whose receiver throws
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("logged");

    // The offer of v1.2.2.4 stands from the tests before, its package downloaded (so status 10 comes first).
    QTest::newRow("search") << "search"
                            << "v1.2.1.7" << 13 << QList<int>{9, 10, 11, 13, 12}
                            << "The update search ended with an error: receiver failed";
    QTest::newRow("update") << "update"
                            << "v1.2.1.7" << 15 << QList<int>{9, 10, 11, 13, 15, 14}
                            << "The update ended with an error: receiver failed";
    // The device already has the standing offer's version. This row's statuses are only 20 and 19.
    QTest::newRow("settings upload") << "upload"
                                     << "v1.2.2.4" << 20 << QList<int>{20, 19}
                                     << "The settings upload ended with an error: receiver failed";
}

void TestUpdateSearch::errorEndsCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, deviceVersion);
    QFETCH(int, throwAt);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, logged);

    SimulatedHeadset headset = m_rig.Attach(Port, deviceVersion);
    // A direct connection runs the lambda inside the signal's emission, so the exception is thrown
    // from within the command's own call. Because the recorder was connected earlier and slots run
    // in connection order, the thrown status is still recorded.
    connect(
        m_rig.updater.get(), &DeviceUpdater::SetStatusBarMessage, this,
        [throwAt](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
            if (int(status) == throwAt)
                throw std::runtime_error("receiver failed");
        },
        Qt::DirectConnection);
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);

    // The command ends by itself: nobody waits for it to pass the error on.
    runToItsEnd(*m_rig.updater, command);

    // After the thrown status, one more status ends the command: 13 then 12, 15 then 14, or 20
    // then 19.
    QCOMPARE(Statuses(m_rig.recorder->lines(), Port), statuses);
    QVERIFY2(LoggedLines(log).contains(logged), qPrintable(LoggedLines(log).join('\n')));
    const QString page = m_rig.page->Describe(Port);
    // The bar's maximum differs by command, so only the start of the page text and its tail with
    // the last status are checked.
    QVERIFY2(page.startsWith(QStringLiteral("bar 0 of ")) &&
                 page.endsWith(
                     QStringLiteral(", status %1, update shown enabled, settings shown enabled").arg(statuses.last())),
             qPrintable(page));
    // No `writecfg` command reached the headset, even when the update or upload path threw.
    QCOMPARE(headset.JournalCommands().filter(QStringLiteral("writecfg")), QStringList());
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
    // No flag of a running update stays behind: the next pass is not dropped.
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("RemoveDevice")}),
             QStringList{Line::PortOnly(QStringLiteral("RemoveDevice"), Port)});
}

// Runs the slots in declared order under a `QCoreApplication`, with no GUI.
QTEST_GUILESS_MAIN(TestUpdateSearch)
#include "tst_update_search.moc"
