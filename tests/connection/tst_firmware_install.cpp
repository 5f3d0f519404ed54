/*
 * Drives DeviceConnection::UploadUpdate against a simulated headset and checks the exact commands
 * it runs, its result, its progress events and its log. Each install row builds an update folder
 * with WriteUpdateFolder, sets faults on the headset, waits for the task with AwaitTask, then
 * compares the headset's journal with openingCommands followed by the row's tail. "@prompts" steps
 * in the tail are expanded over the prompt folders in the order the file system lists them. The
 * trace rows instead record how run log lines and progress events interleave, as a string. Every
 * test drives the one connection fetched in initTestCase.
 */
#include "await_task.h"
#include "connection/device_connection.h"
#include "simulated_headset.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace TestSupport;

namespace {

// Every simulated headset is added on this port, and the progress counter and the expected error
// texts name it.
const QString Port = QStringLiteral("/dev/ttyACM0");
const QString Diag = QStringLiteral("diag --rawcmd ");

// Each check pairs by index with an entry of FollowUps; a check that fails drops the follow-up of
// the same index from the sequence.
const QStringList Checks = {"flag test bootloader-writeprotect", "flag test flash-region-readonly",
                            "flag test voiceprompt-partition-write-protect"};
const QStringList FollowUps = {"flag override bootloader-writeprotect", "flag override flash-region-readonly",
                               "flag override voiceprompt-partition-write-protect"};
// Each store gets one clear command, in this order, after the checks; the trace rows show one run
// and one event per store.
const QStringList Stores = {"pairtable", "userkeys",  "eventcount", "alarms",  "crashdump",       "bondings",
                            "macros",    "usagelogs", "dspfilter",  "presets", "callhistorylogs", "tuning"};

// The staged form sends the image with this command, then the voice-prompt folders and the finish;
// the short form sends ShortImage and goes straight to the read-back.
const QString StagedImage = QStringLiteral("flashapp firmware.kvximg");
const QString ShortImage = QStringLiteral("flashapp-with-resources firmware.kvximg");
const QString SingleFinish = QStringLiteral("diag --rawcmd commit-firmware");
const QString FirstFinish = QStringLiteral("diag --rawcmd commit-legacyfw");
const QString SecondFinish = QStringLiteral("import-defaults --file content/setting/defaults.xml");
// Every run that gets past the finish ends with this command, and its marked output line gives the
// result's version.
const QString ReadBack = QStringLiteral("version --readback");

// The commands before the image transfer; a check that fails skips its follow-up.
QStringList openingCommands(int skippedFollowUp)
{
    // With skippedFollowUp at -1 every follow-up is kept: 1 + 3 checks + 3 follow-ups + 12 stores
    // gives 19 commands, or 18 when one is skipped.
    QStringList commands = {Diag + "install begin"};
    for (int i = 0; i < Checks.size(); ++i) {
        commands << Diag + Checks.at(i);
        if (i != skippedFollowUp)
            commands << Diag + FollowUps.at(i);
    }
    for (const QString &store : Stores)
        commands << Diag + "nvm clear-store " + store;
    return commands;
}

} // namespace

class TestFirmwareInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void install_data();
    void install();
    void progressAndLogFollowEachStep_data();
    void progressAndLogFollowEachStep();
    void installWithoutSubscriber();

private:
    // Shared by all test functions, so each run must leave the port free again, which install
    // verifies.
    DeviceConnection *m_connection = nullptr;
};

void TestFirmwareInstall::initTestCase()
{
    // Fetched once; every test below drives this same connection.
    m_connection = DeviceConnection::GetConnection();
    QCOMPARE(DeviceConnection::UpdateStepCount, 31);
}

void TestFirmwareInstall::install_data()
{
    QTest::addColumn<quint64>("deviceVersion");
    QTest::addColumn<quint64>("updateVersion");
    QTest::addColumn<int>("promptFolders");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("skippedFollowUp");
    // From the image transfer on; "@prompts <prefix>" stands for one run per voice-prompt folder in listing order,
    // "@prompts2 <prefix>" for the first two of them.
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<int>("events");
    QTest::addColumn<quint64>("readBack");
    QTest::addColumn<QString>("error");

    using namespace SimulatorFault;
    // Expanded in install to one "vpstore --prompts-folder=<name> <name>" command per listed
    // folder.
    const QString prompts = QStringLiteral("@prompts vpstore");
    const QStringList staged = {StagedImage, prompts, SingleFinish, ReadBack};

    QTest::newRow("short form at both thresholds")
        << quint64(0x01020107) << quint64(0x01020200) << 2 << QStringList{} << -1 << QStringList{ShortImage, ReadBack}
        << 21 << quint64(0x01020200) << QString();
    QTest::newRow("staged: device below 1.2.1.7") << quint64(0x01020106) << quint64(0x01020200) << 2 << QStringList{}
                                                  << -1 << staged << 21 << quint64(0x01020200) << QString();
    QTest::newRow("staged: update below 1.2.2.0") << quint64(0x01020107) << quint64(0x010201FF) << 2 << QStringList{}
                                                  << -1 << staged << 21 << quint64(0x010201FF) << QString();
    QTest::newRow("unknown device version, new update: short form")
        << Utils::InvalidVersion << quint64(0x01020200) << 1 << QStringList{} << -1 << QStringList{ShortImage, ReadBack}
        << 21 << quint64(0x01020200) << QString();
    QTest::newRow("unknown device version, old update: current prompt prefix")
        << Utils::InvalidVersion << quint64(0x01020105) << 1 << QStringList{} << -1 << staged << 21
        << quint64(0x01020105) << QString();
    QTest::newRow("device 1.2.1.1: current prompt prefix")
        << quint64(0x01020101) << quint64(0x01020200) << 3 << QStringList{} << -1 << staged << 21 << quint64(0x01020200)
        << QString();
    QTest::newRow("device 1.2.1.0: old prompt prefix")
        << quint64(0x01020100) << quint64(0x01020200) << 3 << QStringList{} << -1
        << QStringList{StagedImage, "@prompts vpstore --v1api", SingleFinish, ReadBack} << 21 << quint64(0x01020200)
        << QString();
    QTest::newRow("update 1.2.1.3: two finish commands")
        << quint64(0x01020100) << quint64(0x01020103) << 1 << QStringList{} << -1
        << QStringList{StagedImage, "@prompts vpstore --v1api", FirstFinish, SecondFinish, ReadBack} << 21
        << quint64(0x01020103) << QString();
    QTest::newRow("update 1.2.1.4: one finish command")
        << quint64(0x01020105) << quint64(0x01020104) << 1 << QStringList{} << -1 << staged << 21 << quint64(0x01020104)
        << QString();
    // Failing the second check sets skippedFollowUp to 1, so the "flash-region-readonly" override
    // drops from the expected opening; the install still succeeds.
    QTest::newRow("failed check skips its follow-up")
        << quint64(0x01020107) << quint64(0x01020200) << 0 << QStringList{Exit(Checks.at(1), 1)} << 1
        << QStringList{ShortImage, ReadBack} << 21 << quint64(0x01020200) << QString();
    // All twelve store-clearing commands fail with code 2, yet the commands, the event count and
    // the result stay those of a clean short-form run.
    QStringList storeFaults;
    for (const QString &store : Stores)
        storeFaults << Exit("nvm clear-store " + store, 2);
    QTest::newRow("failed listed commands are ignored")
        << quint64(0x01020107) << quint64(0x01020200) << 0 << storeFaults << -1 << QStringList{ShortImage, ReadBack}
        << 21 << quint64(0x01020200) << QString();
    // With no prompt folders the staged form goes from the image straight to the finish, still
    // with 21 events.
    QTest::newRow("staged without voice-prompt root")
        << quint64(0x01020106) << quint64(0x01020200) << 0 << QStringList{} << -1
        << QStringList{StagedImage, SingleFinish, ReadBack} << 21 << quint64(0x01020200) << QString();
    // "@second" is filled with the real folder name once the listing is known. Events: 16 for the
    // opening plus 1 for the image gives 17, since folders raise none of their own; the read-back
    // is never reached, so Data is 0.
    QTest::newRow("second of three prompt folders fails")
        << quint64(0x01020106) << quint64(0x01020200) << 3 << QStringList{Exit("vpstore:@second", 9)} << -1
        << QStringList{StagedImage, "@prompts2 vpstore"} << 17 << quint64(0)
        << "Voice-prompt folder @second failed, code 9.";
    QTest::newRow("first of two finish commands fails")
        << quint64(0x01020106) << quint64(0x01020103) << 1 << QStringList{Exit("commit-legacyfw", 3)} << -1
        << QStringList{StagedImage, prompts, FirstFinish, SecondFinish, ReadBack} << 21 << quint64(0x01020103)
        << QString();
    // 19 events: 16, then 1 for the image, 1 after the folders and 1 for the first finish; the
    // failing second finish adds none and ends the run before the read-back.
    QTest::newRow("second finish command fails")
        << quint64(0x01020106) << quint64(0x01020103) << 1 << QStringList{Exit("import-defaults", 4)} << -1
        << QStringList{StagedImage, prompts, FirstFinish, SecondFinish} << 19 << quint64(0)
        << "Finishing the installation on /dev/ttyACM0 failed with 4";
    QTest::newRow("single finish command fails")
        << quint64(0x01020106) << quint64(0x01020200) << 1 << QStringList{Exit("commit-firmware", 5)} << -1
        << QStringList{StagedImage, prompts, SingleFinish} << 18 << quint64(0)
        << "Finishing the installation on /dev/ttyACM0 failed with 5";
    // The two progress lines still count (16 + 2 = 18), but the image's own event never comes.
    QTest::newRow("image transfer fails after two progress lines")
        << quint64(0x01020106) << quint64(0x01020200) << 1 << QStringList{Progress("flashapp", 2), Exit("flashapp", 3)}
        << -1 << QStringList{StagedImage} << 18 << quint64(0)
        << "Transferring the firmware to /dev/ttyACM0 failed with code 3.";
    // 21 base events, plus 5 for the image's progress lines and 2 for each of the two folders.
    QTest::newRow("progress lines raise one event each")
        << quint64(0x01020106) << quint64(0x01020200) << 2
        << QStringList{Progress("flashapp", 5), Progress("vpstore", 2)} << -1 << staged << 21 + 5 + 2 * 2
        << quint64(0x01020200) << QString();
    // Progress lines printed on standard error count as well: 21 + 3 = 24.
    QTest::newRow("progress lines on stderr")
        << quint64(0x01020107) << quint64(0x01020200) << 0
        << QStringList{Progress("flashapp-with-resources", 3), StderrOnly("flashapp-with-resources")} << -1
        << QStringList{ShortImage, ReadBack} << 24 << quint64(0x01020200) << QString();
    QTest::newRow("read-back: the second marked line wins")
        << quint64(0x01020107) << quint64(0x01020200) << 0
        << QStringList{ReadBackLine("FWVER v1.0.0.1"), ReadBackLine("FWVER v1.2.3.4")} << -1
        << QStringList{ShortImage, ReadBack} << 21 << quint64(0x01020304) << QString();
    // A marked line whose version cannot be parsed still gives success, with Data set to
    // Utils::InvalidVersion.
    QTest::newRow("read-back: unreadable version")
        << quint64(0x01020107) << quint64(0x01020200) << 0 << QStringList{ReadBackLine("FWVER v1")} << -1
        << QStringList{ShortImage, ReadBack} << 21 << Utils::InvalidVersion << QString();
    // Without a marked line the read-back raises no event, hence 20 instead of 21, and the install
    // fails.
    QTest::newRow("read-back: no marked line")
        << quint64(0x01020107) << quint64(0x01020200) << 0 << QStringList{ReadBackLine("Reading")} << -1
        << QStringList{ShortImage, ReadBack} << 20 << quint64(0) << "Device /dev/ttyACM0 sent no version line at all.";
    QTest::newRow("read-back fails") << quint64(0x01020107) << quint64(0x01020200) << 0
                                     << QStringList{Exit(ReadBack, 6)} << -1 << QStringList{ShortImage, ReadBack} << 20
                                     << quint64(0) << "Reading back the version of /dev/ttyACM0 failed with code 6";
}

void TestFirmwareInstall::install()
{
    QFETCH(quint64, deviceVersion);
    QFETCH(quint64, updateVersion);
    QFETCH(int, promptFolders);
    QFETCH(QStringList, faults);
    QFETCH(int, skippedFollowUp);
    QFETCH(QStringList, tail);
    QFETCH(int, events);
    QFETCH(quint64, readBack);
    QFETCH(QString, error);

    SimulatorRoot root;
    // The headset reports deviceVersion as its version string; Utils::InvalidVersion is passed
    // through VersionToString too.
    SimulatedHeadset headset = root.AddHeadset(Port, Utils::VersionToString(deviceVersion));
    QTemporaryDir update;
    QList<std::pair<QString, QStringList>> folders;
    const QStringList names = {"english", "deutsch", "francais"};
    for (int i = 0; i < promptFolders; ++i)
        folders.append({names.at(i), {"p1.wav", "p2.wav"}});
    // Each folder gets two prompt files; the row decides how many folders there are.
    WriteUpdateFolder(update.path(), Utils::VersionToString(updateVersion), folders);

    // The sequence sends the folders in the order of the listing, which is the file system's.
    const QStringList listed =
        QDir(update.filePath("content/prompts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The listing is unsorted, so the name behind "@second" is read from it instead of assumed;
    // value(1) does not fail when fewer than two folders are listed.
    const QString second = listed.value(1);
    for (QString &fault : faults)
        fault.replace("@second", second);
    // The expected error names the same folder as the fault, so both are filled from the same
    // listing.
    error.replace("@second", second);
    // Faults are set only after the placeholder is filled, and before the install starts.
    headset.SetFaults(faults);

    QStringList expected = openingCommands(skippedFollowUp);
    for (const QString &step : tail) {
        if (!step.startsWith('@')) {
            expected << step;
            continue;
        }
        // section(' ', 1) keeps everything after the marker: "@prompts vpstore --v1api" gives
        // "vpstore --v1api", and folder "english" then yields "vpstore --v1api
        // --prompts-folder=english english".
        const QString prefix = step.section(' ', 1);
        // "@prompts2" stands for a run that stops on the second folder, so only the first two
        // listed names are expected.
        const QStringList sent = step.startsWith("@prompts2") ? listed.mid(0, 2) : listed;
        for (const QString &name : sent)
            expected << prefix + " --prompts-folder=" + name + " " + name;
    }

    // Counts only events that name Port; the lambda writes into the local raised by reference.
    int raised = 0;
    const QMetaObject::Connection counter =
        connect(m_connection, &DeviceConnection::UploadProgressOnPort, this, [&raised](const QString &port) {
            if (port == Port)
                ++raised;
        });
    // AwaitTask blocks until the upload task completes, so the counter is connected for exactly
    // that span.
    const auto result = AwaitTask(m_connection->UploadUpdate(Port, deviceVersion, update.path(), updateVersion));
    // Disconnected before the checks so the lambda, which refers to the local raised, cannot fire
    // after this function returns.
    disconnect(counter);

    QCOMPARE(result.Error(), error);
    // A null error string marks success; every failing row supplies a non-empty message.
    QCOMPARE(result.Success(), error.isNull());
    QCOMPARE(result.Data(), readBack);
    QCOMPARE(raised, events);
    QCOMPARE(headset.JournalCommands(), expected);
    // Every run works in the update folder, except the single finish command, which keeps the program's own.
    for (const SimulatorRun &run : headset.Journal()) {
        // Runs are matched by their joined arguments; only the exact SingleFinish text keeps the
        // current folder, so FirstFinish and SecondFinish are expected in the update folder.
        const bool ownFolder = run.arguments.join(' ') == SingleFinish;
        QCOMPARE(run.workingFolder, ownFolder ? QDir::currentPath() : update.path());
    }
    // The port must be free after success and failure alike, since all rows share this connection
    // and port.
    QVERIFY(!m_connection->IsBusy(Port));
    // The image file stays in the update folder after the install, whichever way it ended.
    QVERIFY(QFileInfo::exists(update.filePath("firmware.kvximg")));
}

void TestFirmwareInstall::progressAndLogFollowEachStep_data()
{
    QTest::addColumn<quint64>("deviceVersion");
    QTest::addColumn<quint64>("updateVersion");
    QTest::addColumn<QStringList>("faults");
    // "R" for each run as its log line starts it, "e" for each progress event, in the order they came.
    QTest::addColumn<QString>("trace");
    // The installation's own log lines, without the runs and the tool's output.
    QTest::addColumn<QStringList>("messages");

    using namespace SimulatorFault;
    // One "Re" per store: its run's log line, then its event.
    const QString stores = QStringLiteral("Re").repeated(Stores.size());
    // The opening trace is the begin command "Re", three checks of "RRe" (check and follow-up
    // runs, then one event), then the stores: 16 events in all.
    const QString opening = "Re" + QStringLiteral("RRe").repeated(3) + stores;
    const QString started = QStringLiteral("Firmware install: /dev/ttyACM0\n");
    const QString updated = QStringLiteral("/dev/ttyACM0 is updated.\n");

    // The image's run "R", its two progress lines "ee", one event and then three more at once
    // "eee", and finally the read-back "Re".
    QTest::newRow("short form: progress lines, then three events at once")
        << quint64(0x01020107) << quint64(0x01020200) << QStringList{Progress("flashapp-with-resources", 2)}
        << opening + "R" + "ee" + "e" + "eee" + "Re" << QStringList{started, updated};
    // One folder and one progress line each: image "Ree" (progress, then its event), folder "Re"
    // (only its progress line), one event after the folders, finish "Ree", read-back "Re".
    QTest::newRow("staged form: the folder's line, one event after the folders, two after the finish")
        << quint64(0x01020106) << quint64(0x01020200) << QStringList{Progress("flashapp", 1), Progress("vpstore", 1)}
        << opening + "Ree" + "Re" + "e" + "Ree" + "Re" << QStringList{started, updated};
    // The failed second check leaves "Re" in place of its "RRe", and each finish command gets its
    // own "Re" even though the first fails; that failure shows only as a log message.
    QTest::newRow("two finish commands, the first fails; a failed check")
        << quint64(0x01020100) << quint64(0x01020103)
        << QStringList{Exit(Checks.at(1), 1), Exit(QStringLiteral("commit-legacyfw"), 3)}
        << "Re" + QStringLiteral("RRe") + "Re" + QStringLiteral("RRe") + stores + "Re" + "R" + "e" + "Re" + "Re" + "Re"
        << QStringList{started,
                       "The first finish command on /dev/ttyACM0 failed with exit code 3; going on with the next.\n",
                       updated};
    // The folder's progress event comes before its failure; no run or event follows, and the log
    // ends with the folder message.
    QTest::newRow("failed folder: its progress line counts, nothing after it")
        << quint64(0x01020106) << quint64(0x01020200)
        << QStringList{Progress("vpstore", 1), Exit(QStringLiteral("vpstore"), 9)} << opening + "Re" + "Re"
        << QStringList{started, QStringLiteral("Voice-prompt folder english failed, code 9.\n")};
    // The read-back run is logged but raises no event when no version line comes.
    QTest::newRow("read-back without a version line")
        << quint64(0x01020107) << quint64(0x01020200) << QStringList{ReadBackLine("Reading")} << opening + "Reeee" + "R"
        << QStringList{started, QStringLiteral("Device /dev/ttyACM0 sent no version line at all.\n")};
}

void TestFirmwareInstall::progressAndLogFollowEachStep()
{
    QFETCH(quint64, deviceVersion);
    QFETCH(quint64, updateVersion);
    QFETCH(QStringList, faults);
    QFETCH(QString, trace);
    QFETCH(QStringList, messages);

    SimulatorRoot root;
    SimulatedHeadset headset = root.AddHeadset(Port, Utils::VersionToString(deviceVersion));
    headset.SetFaults(faults);
    QTemporaryDir update;
    WriteUpdateFolder(update.path(), Utils::VersionToString(updateVersion), {{"english", {"p1.wav"}}});

    QString seen;
    QStringList logged;
    const QMetaObject::Connection events = connect(m_connection, &DeviceConnection::UploadProgressOnPort, this,
                                                   [&seen](const QString &) { seen += QLatin1Char('e'); });
    // Log lines starting "Run on port: " mark a run in the trace; lines starting with a tab are
    // tool output and are dropped; all others are the installation's own messages.
    const QMetaObject::Connection log =
        connect(Logger::GetLogger(), &Logger::LogEvent, this, [&seen, &logged](const QString &text) {
            if (text.startsWith(QLatin1String("Run on port: ")))
                seen += QLatin1Char('R');
            else if (!text.startsWith(QLatin1Char('\t')))
                logged << text;
        });
    // The result is not checked here; the trace and the messages carry the outcome.
    AwaitTask(m_connection->UploadUpdate(Port, deviceVersion, update.path(), updateVersion));
    disconnect(events);
    disconnect(log);

    QCOMPARE(seen, trace);
    QCOMPARE(logged, messages);
}

// Runs a staged install that prints progress lines while no test slot is connected to
// UploadProgressOnPort, and expects the usual success.
void TestFirmwareInstall::installWithoutSubscriber()
{
    SimulatorRoot root;
    SimulatedHeadset headset = root.AddHeadset(Port, QStringLiteral("v1.2.1.6"));
    QTemporaryDir update;
    WriteUpdateFolder(update.path(), QStringLiteral("v1.2.2.0"), {{"english", {"p1.wav"}}});
    headset.AddFault(SimulatorFault::Progress("flashapp", 3));
    const auto result = AwaitTask(m_connection->UploadUpdate(Port, 0x01020106, update.path(), 0x01020200));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    QCOMPARE(result.Data(), quint64(0x01020200));
    // The single folder written to the update is the one the headset ends up with.
    QCOMPARE(headset.VoicePromptFolders(), QStringList{"english"});
}

QTEST_GUILESS_MAIN(TestFirmwareInstall)
#include "tst_firmware_install.moc"
