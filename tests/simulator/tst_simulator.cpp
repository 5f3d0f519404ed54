/*
 * Runs the simulator program as a separate process against a simulated headset and checks its
 * output streams, exit codes and stored effects. Before every test function and data row, init
 * builds a fresh simulator root with one headset on Port and an empty work folder, and cleanup
 * drops all three. Start launches the program with the simulator environment, waits for it to end
 * and collects both streams. RunOn adds the port option and the "--" separator in front of a
 * command. Fault rules, settings documents, update folders and the per-headset journal are set up
 * or read through the SimulatedHeadset handle held in m_headset.
 */
#include "simulated_headset.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <signal.h>

using namespace TestSupport;

namespace {

// init registers the headset under this port. The root keeps it in a folder named after the port
// with each slash turned into an underscore, which journalRecordsEveryRun checks.
const QString Port = QStringLiteral("/dev/ttyACM0");
// Comes from a build-time define and holds the schema and sample XML documents used by the
// settings and crash tests.
const QString DataFolder = QStringLiteral(SIMULATOR_TEST_DATA);

// The defaults describe a run that did not end normally, so a record never filled by Start does
// not pass as a success.
struct ToolRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// Output is read only after the process has ended, so both streams are complete when compared. An
// empty workingFolder leaves the child in the test's current folder, which the journal then
// records. A run lasting over 20 s aborts the whole test program through qFatal instead of
// blocking the remaining tests.
ToolRun Start(const QStringList &arguments, const QString &workingFolder = QString(),
              const QProcessEnvironment &environment = SimulatorEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(SimulatorProgram(), arguments);
    if (!process.waitForFinished(20000))
        qFatal("the simulator did not end");
    return {process.exitCode(), process.exitStatus(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Builds "--serialport=<port> -- <command...>". The refusedCalls rows show that leaving out either
// the option or the separator gives exit code 2 with a usage message.
ToolRun RunOn(const QString &port, const QStringList &command, const QString &workingFolder = QString())
{
    return Start(QStringList{QStringLiteral("--serialport=") + port, QStringLiteral("--")} + command, workingFolder);
}

// The raw diagnostic text must be one argument. The "joined diagnostic" and "split diagnostic
// text" rows show that other ways of splitting it are refused as unknown commands.
QStringList Diag(const QString &text)
{
    return {QStringLiteral("diag"), QStringLiteral("--rawcmd"), text};
}

QString Data(const QString &name)
{
    return DataFolder + QLatin1Char('/') + name;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare the same here. settingsReadFaults uses QFile::exists to tell them apart.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On failure, QVERIFY and QCOMPARE record the failure and return from this helper only; the
// calling test function continues.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Reads every token. A document is well-formed only if the reader reports no error once it reaches
// the end. Used to show that the malformed-settings fault really produces broken XML.
bool WellFormed(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

// Each _data slot fills a table, and Qt Test runs the matching slot once per row, with init and
// cleanup around every run.
class TestSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // If either QVERIFY here fails, the test function is not run.
    void init();
    // Releases the headset handle first, then the root, then the work folder. No journal, fault
    // rule or file from one test reaches the next.
    void cleanup();

    void answers_data();
    void answers();
    void refusedCalls_data();
    void refusedCalls();
    void journalRecordsEveryRun();

    void faultRules_data();
    void faultRules();
    void faultExitCodeKeepsEffects();
    void faultForOneVoicePromptFolder();
    void hangAndCrash();
    void crashBeforeOrAfterTheWork_data();
    void crashBeforeOrAfterTheWork();
    void lingerLeavesHelperHoldingOutput();
    void unreadableProfileRefusesTheRun();

    void settingsReadChecksRequest_data();
    void settingsReadChecksRequest();
    void settingsReadFaults();
    void settingsWrite_data();
    void settingsWrite();

    void installSequence();
    void voicePromptFolderGivesOnlyPromptFiles();
    void installRefusals_data();
    void installRefusals();

private:
    // Owns the temporary simulator root that every run finds through SimulatorEnvironment.
    std::unique_ptr<SimulatorRoot> m_root;
    // Handle to the headset on Port, used to set faults, variant and documents, and to read back
    // the journal, version and voice prompts.
    std::unique_ptr<SimulatedHeadset> m_headset;
    // Working folder for update folders and request/settings files. It is passed to RunOn where a
    // command reads relative paths.
    std::unique_ptr<QTemporaryDir> m_work;
};

void TestSimulator::init()
{
    m_root = std::make_unique<SimulatorRoot>();
    QVERIFY(m_root->IsValid());
    // AddHeadset returns the handle by value, and it is moved into the owned pointer so cleanup
    // can release it in a fixed order.
    m_headset = std::make_unique<SimulatedHeadset>(m_root->AddHeadset(Port));
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void TestSimulator::cleanup()
{
    m_headset.reset();
    m_root.reset();
    m_work.reset();
}

void TestSimulator::answers_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("expected");

    // A null string here means "leave the variant alone", because answers only calls SetVariant
    // for a non-null value.
    const QString none;
    QTest::newRow("ping") << Diag(QStringLiteral("ping")) << none << QStringLiteral("pong\n");
    QTest::newRow("variant, default") << Diag(QStringLiteral("get hardware variant")) << none
                                      << QStringLiteral("[board] DeviceVariant=00000000\n");
    // The variant is printed as its four bytes in hex, lowest byte first: 10 is 0x0000000A, so it
    // reads "0A000000".
    QTest::newRow("variant 10, lowest byte first")
        << Diag(QStringLiteral("get hardware variant")) << QStringLiteral("10")
        << QStringLiteral("[board] DeviceVariant=0A000000\n");
    // 16777216 is 0x01000000, whose only non-zero byte is the highest, so it comes last:
    // "00000001".
    QTest::newRow("variant 0x01000000") << Diag(QStringLiteral("get hardware variant")) << QStringLiteral("16777216")
                                        << QStringLiteral("[board] DeviceVariant=00000001\n");
    QTest::newRow("version") << QStringList{QStringLiteral("version")} << none << QStringLiteral("FWVER v1.2.1.7\n");
    QTest::newRow("read-back") << QStringList{QStringLiteral("version"), QStringLiteral("--readback")} << none
                               << QStringLiteral("Reading back firmware version\nFWVER v1.2.1.7\n");
    QTest::newRow("upload start") << Diag(QStringLiteral("cfgupload begin")) << none << QStringLiteral("OK\n");
    QTest::newRow("upload end") << QStringList{QStringLiteral("cfg-end")} << none << QStringLiteral("OK\n");
    QTest::newRow("install begin") << Diag(QStringLiteral("install begin")) << none
                                   << QStringLiteral("OK install begin\n");
    QTest::newRow("flag test") << Diag(QStringLiteral("flag test voiceprompt-partition-write-protect")) << none
                               << QStringLiteral("OK flag test voiceprompt-partition-write-protect\n");
    QTest::newRow("flag override") << Diag(QStringLiteral("flag override bootloader-writeprotect")) << none
                                   << QStringLiteral("OK flag override bootloader-writeprotect\n");
    QTest::newRow("clear a store") << Diag(QStringLiteral("nvm clear-store callhistorylogs")) << none
                                   << QStringLiteral("OK nvm clear-store callhistorylogs\n");
    QTest::newRow("commit") << Diag(QStringLiteral("commit-firmware")) << none
                            << QStringLiteral("OK commit-firmware\n");
    QTest::newRow("commit, legacy") << Diag(QStringLiteral("commit-legacyfw")) << none
                                    << QStringLiteral("OK commit-legacyfw\n");
}

// Every row must end normally with code 0, print exactly the expected text and write nothing to
// standard error.
void TestSimulator::answers()
{
    QFETCH(QStringList, command);
    QFETCH(QString, variant);
    QFETCH(QString, expected);

    if (!variant.isNull())
        m_headset->SetVariant(variant.toUInt());
    const ToolRun run = RunOn(Port, command);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected);
    QCOMPARE(run.err, QString());
}

// Exit code 2 marks a malformed call or a missing KVNI/KVLINE variable. Code 3 marks a missing
// simulator root or a port with no headset. The message column is a substring that standard error
// must contain.
void TestSimulator::refusedCalls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("unsetVariables");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList none;
    const QString port = QStringLiteral("--serialport=") + Port;
    const QString separator = QStringLiteral("--");
    QTest::newRow("no KVNI") << QStringList{port, separator, QStringLiteral("version")}
                             << QStringList{QStringLiteral("KVNI")} << 2 << QStringLiteral("KVNI");
    QTest::newRow("no KVLINE") << QStringList{port, separator, QStringLiteral("version")}
                               << QStringList{QStringLiteral("KVLINE")} << 2 << QStringLiteral("KVLINE");
    QTest::newRow("no port option") << QStringList{separator, QStringLiteral("version")} << none << 2
                                    << QStringLiteral("usage");
    QTest::newRow("no separator") << QStringList{port, QStringLiteral("version")} << none << 2
                                  << QStringLiteral("usage");
    QTest::newRow("joined diagnostic") << QStringList{port, separator, QStringLiteral("diag --rawcmd ping")} << none
                                       << 2 << QStringLiteral("unknown command");
    QTest::newRow("split diagnostic text") << QStringList{port,
                                                          separator,
                                                          QStringLiteral("diag"),
                                                          QStringLiteral("--rawcmd"),
                                                          QStringLiteral("get"),
                                                          QStringLiteral("hardware"),
                                                          QStringLiteral("variant")}
                                           << none << 2 << QStringLiteral("unknown command");
    // "nvm clear-store all" is refused although "nvm clear-store callhistorylogs" is accepted in
    // answers, so only listed diagnostic texts pass.
    QTest::newRow("unknown diagnostic") << QStringList{port, separator} + Diag(QStringLiteral("nvm clear-store all"))
                                        << none << 2 << QStringLiteral("unknown command");
    QTest::newRow("extra argument") << QStringList{port, separator, QStringLiteral("cfg-end"), QStringLiteral("x")}
                                    << none << 2 << QStringLiteral("unknown command");
    // Only the image name "firmware.kvximg" is accepted by flashapp.
    QTest::newRow("other image file") << QStringList{port, separator, QStringLiteral("flashapp"),
                                                     QStringLiteral("other.kvximg")}
                                      << none << 2 << QStringLiteral("unknown command");
    // The --prompts-folder value and the folder name must match, as "en" and "en" do in
    // installSequence.
    QTest::newRow("voice-prompt names differ")
        << QStringList{port, separator, QStringLiteral("vpstore"), QStringLiteral("--prompts-folder=en"),
                       QStringLiteral("de")}
        << none << 2 << QStringLiteral("unknown command");
    QTest::newRow("voice-prompt folder leaves the root")
        << QStringList{port, separator, QStringLiteral("vpstore"), QStringLiteral("--prompts-folder=.."),
                       QStringLiteral("..")}
        << none << 2 << QStringLiteral("unknown command");
    QTest::newRow("no root") << QStringList{port, separator, QStringLiteral("version")}
                             << QStringList{QStringLiteral("ORBA_SIM_ROOT")} << 3 << QStringLiteral("ORBA_SIM_ROOT");
    QTest::newRow("no headset") << QStringList{QStringLiteral("--serialport=/dev/ttyACM1"), separator,
                                               QStringLiteral("version")}
                                << none << 3 << QStringLiteral("no device on port /dev/ttyACM1");
    QTest::newRow("empty port") << QStringList{QStringLiteral("--serialport="), separator, QStringLiteral("version")}
                                << none << 3 << QStringLiteral("no device on port");
    // ".." as a port is treated as a port with no headset, not as a folder above the root.
    QTest::newRow("port ..") << QStringList{QStringLiteral("--serialport=.."), separator, QStringLiteral("version")}
                             << none << 3 << QStringLiteral("no device on port ..");
}

// Works on a copy of the simulator environment, so removing variables for one row does not affect
// other tests. Every refusal must end normally with an empty standard output.
void TestSimulator::refusedCalls()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, unsetVariables);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QProcessEnvironment environment = SimulatorEnvironment();
    for (const QString &variable : unsetVariables)
        environment.remove(variable);
    const ToolRun run = Start(arguments, QString(), environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

// Three runs: two on Port, one of them in the work folder, and a refused command on a second
// headset whose port name holds a slash, spaces and a leading dash.
void TestSimulator::journalRecordsEveryRun()
{
    // The port "/dev/ttyACM0" maps to the folder "_dev_ttyACM0".
    QVERIFY(QFileInfo(m_root->Path() + QStringLiteral("/_dev_ttyACM0")).isDir());
    const QString odd = QStringLiteral("-a port/with space");
    SimulatedHeadset other = m_root->AddHeadset(odd);
    QVERIFY(QFileInfo(m_root->Path() + QStringLiteral("/-a port_with space")).isDir());

    RunOn(Port, Diag(QStringLiteral("ping")), m_work->path());
    RunOn(Port, {QStringLiteral("version")});
    RunOn(odd, {QStringLiteral("bogus"), QStringLiteral("tab\there")});

    // Only the two runs on Port appear here; the run on the other port goes to that headset's own
    // journal.
    const QList<SimulatorRun> runs = m_headset->Journal();
    QCOMPARE(runs.size(), 2);
    // The journal keeps the resolved folder path, so the temporary path is canonicalized before
    // comparing. The recorded arguments are only those after the "--" separator.
    QCOMPARE(runs.at(0).workingFolder, QDir(m_work->path()).canonicalPath());
    QCOMPARE(runs.at(0).arguments, Diag(QStringLiteral("ping")));
    // The second run had no working folder, so the child inherited the test process's current
    // folder.
    QCOMPARE(runs.at(1).workingFolder, QDir::currentPath());
    QCOMPARE(m_headset->JournalCommands(),
             (QStringList{QStringLiteral("diag --rawcmd ping"), QStringLiteral("version")}));
    // A refused command is still recorded, and a TAB inside an argument cannot split it.
    QCOMPARE(other.JournalCommands(), QStringList{QStringLiteral("bogus tab\\there")});
}

// Each row installs rule lines built by SimulatorFault, runs one command and expects an exact exit
// code and output on both streams. A rule is keyed by the command text after "--": the raw text
// for diagnostics, such as "get hardware variant", and "version --readback" for a read-back.
void TestSimulator::faultRules_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QStringList variant = Diag(QStringLiteral("get hardware variant"));
    const QStringList version{QStringLiteral("version")};
    const QStringList readBack{QStringLiteral("version"), QStringLiteral("--readback")};
    const QString none;

    // An exit rule changes only the exit code. The normal answer is still printed.
    QTest::newRow("exit code, key with spaces")
        << QStringList{SimulatorFault::Exit(QStringLiteral("get hardware variant"), 7)} << variant << 7
        << QStringLiteral("[board] DeviceVariant=00000000\n") << none;
    QTest::newRow("rule of another command") << QStringList{SimulatorFault::Exit(QStringLiteral("ping"), 7)} << version
                                             << 0 << QStringLiteral("FWVER v1.2.1.7\n") << none;
    // Two exit rules for the same command: the later one, code 0, decides.
    QTest::newRow("later rule wins") << QStringList{SimulatorFault::Exit(QStringLiteral("version"), 7),
                                                    SimulatorFault::Exit(QStringLiteral("version"), 0)}
                                     << version << 0 << QStringLiteral("FWVER v1.2.1.7\n") << none;
    // The whole answer, both lines, goes to standard error, and standard output stays empty.
    QTest::newRow("stderr only") << QStringList{SimulatorFault::StderrOnly(QStringLiteral("version --readback"))}
                                 << readBack << 0 << none
                                 << QStringLiteral("Reading back firmware version\nFWVER v1.2.1.7\n");
    // Progress 3 prints ticks 1/3 to 3/3 before the normal answer.
    QTest::newRow("progress lines first")
        << QStringList{SimulatorFault::Progress(QStringLiteral("ping"), 3)} << Diag(QStringLiteral("ping")) << 0
        << QStringLiteral("Progress tick: 1/3\nProgress tick: 2/3\n"
                          "Progress tick: 3/3\npong\n")
        << none;
    QTest::newRow("variant lines, zero form last")
        << QStringList{SimulatorFault::VariantLine(QStringLiteral("[board] DeviceVariant=0A000000")),
                       SimulatorFault::VariantLine(QStringLiteral("Variant: BASEHW"))}
        << variant << 0 << QStringLiteral("[board] DeviceVariant=0A000000\nVariant: BASEHW\n") << none;
    // Variant lines are printed as given, each followed by "\n". An empty line stays an empty line
    // and a trailing CR is kept, so the output is "\n x \r\n".
    QTest::newRow("variant lines, empty and CR kept")
        << QStringList{SimulatorFault::VariantLine(QString()), SimulatorFault::VariantLine(QStringLiteral(" x \r"))}
        << variant << 0 << QStringLiteral("\n x \r\n") << none;
    QTest::newRow("two version lines") << QStringList{SimulatorFault::VersionLine(QStringLiteral("FWVER v1.0.0.1")),
                                                      SimulatorFault::VersionLine(QStringLiteral("FWVER v2.0.0.2"))}
                                       << version << 0 << QStringLiteral("FWVER v1.0.0.1\nFWVER v2.0.0.2\n") << none;
    // Version-line rules change only the plain "version" answer. The read-back still shows the
    // stored version.
    QTest::newRow("version lines leave the read-back alone")
        << QStringList{SimulatorFault::VersionLine(QStringLiteral("FWVER junk"))} << readBack << 0
        << QStringLiteral("Reading back firmware version\nFWVER v1.2.1.7\n") << none;
    QTest::newRow("read-back lines") << QStringList{SimulatorFault::ReadBackLine(QStringLiteral("no version here"))}
                                     << readBack << 0
                                     << QStringLiteral("Reading back firmware version\nno version here\n") << none;
    // Lines starting with "#" and blank lines are skipped, so the exit rule on the third line
    // still applies.
    QTest::newRow("comments and blank lines")
        << QStringList{QStringLiteral("# a comment"), QString(), SimulatorFault::Exit(QStringLiteral("cfg-end"), 9)}
        << QStringList{QStringLiteral("cfg-end")} << 9 << QStringLiteral("OK\n") << none;
}

// SetFaults replaces the headset's whole rule list with the row's rules.
void TestSimulator::faultRules()
{
    QFETCH(QStringList, rules);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    m_headset->SetFaults(rules);
    const ToolRun run = RunOn(Port, command);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
}

// Even with exit code 12, the flash has taken effect and the stored version is the one from the
// update folder.
void TestSimulator::faultExitCodeKeepsEffects()
{
    WriteUpdateFolder(m_work->path(), QStringLiteral("v1.2.2.0"));
    m_headset->AddFault(SimulatorFault::Exit(QStringLiteral("flashapp"), 12));
    const ToolRun run = RunOn(Port, {QStringLiteral("flashapp"), QStringLiteral("firmware.kvximg")}, m_work->path());
    QCOMPARE(run.exitCode, 12);
    QCOMPARE(m_headset->VersionText(), QStringLiteral("v1.2.2.0"));
}

// The "vpstore" progress rule applies to every folder, while the "vpstore:de" exit rule applies
// only to the run storing "de". Both runs print one tick, and only the German one ends with code
// 4.
void TestSimulator::faultForOneVoicePromptFolder()
{
    WriteUpdateFolder(
        m_work->path(), QStringLiteral("v1.2.2.0"),
        {{QStringLiteral("en"), {QStringLiteral("1.wav")}}, {QStringLiteral("de"), {QStringLiteral("2.wav")}}});
    m_headset->SetFaults({SimulatorFault::Progress(QStringLiteral("vpstore"), 1),
                          SimulatorFault::Exit(QStringLiteral("vpstore:de"), 4)});
    const auto store = [this](const QString &name) {
        return RunOn(Port, {QStringLiteral("vpstore"), QStringLiteral("--prompts-folder=") + name, name},
                     m_work->path());
    };
    const ToolRun english = store(QStringLiteral("en"));
    QCOMPARE(english.exitCode, 0);
    QCOMPARE(english.out, QStringLiteral("Progress tick: 1/1\n"));
    const ToolRun german = store(QStringLiteral("de"));
    QCOMPARE(german.exitCode, 4);
    QCOMPARE(german.out, QStringLiteral("Progress tick: 1/1\n"));
}

// A crash rule still lets the answer out before the process ends abnormally. A hang rule prints
// its answer and then never ends.
void TestSimulator::hangAndCrash()
{
    m_headset->SetFaults(
        {SimulatorFault::Hang(QStringLiteral("ping")), SimulatorFault::Crash(QStringLiteral("version"))});

    const ToolRun crashed = RunOn(Port, {QStringLiteral("version")});
    QCOMPARE(crashed.exitStatus, QProcess::CrashExit);
    QCOMPARE(crashed.out, QStringLiteral("FWVER v1.2.1.7\n"));

    QProcess hanging;
    hanging.setProcessEnvironment(SimulatorEnvironment());
    hanging.start(SimulatorProgram(), QStringList{QStringLiteral("--serialport=") + Port, QStringLiteral("--")} +
                                          Diag(QStringLiteral("ping")));
    QVERIFY(hanging.waitForStarted());
    // The output comes out at once, line by line, although the run never ends.
    QByteArray out;
    // Reads until the first full line arrives, or stops when 10 s pass without data. On timeout
    // the comparison below fails instead of the test waiting on.
    while (!out.endsWith('\n') && hanging.waitForReadyRead(10000))
        out += hanging.readAllStandardOutput();
    QCOMPARE(out, QByteArray("pong\n"));
    // A 300 ms wait that times out shows the process is still alive after its output.
    QVERIFY(!hanging.waitForFinished(300));
    QCOMPARE(hanging.state(), QProcess::Running);
    // Kills the hanging process and waits for it, so no simulator outlives the test.
    hanging.kill();
    QVERIFY(hanging.waitForFinished());
}

// "crash" ends the process after the command's work is stored. "crash-before" ends it before. The
// two progress ticks are printed in both cases.
void TestSimulator::crashBeforeOrAfterTheWork_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("out");

    const QString ticks = QStringLiteral("Progress tick: 1/2\nProgress tick: 2/2\n");
    QTest::newRow("crash after the work") << QStringLiteral("crash") << true << ticks;
    QTest::newRow("crash before the work") << QStringLiteral("crash-before") << false << ticks;
}

void TestSimulator::crashBeforeOrAfterTheWork()
{
    QFETCH(QString, rule);
    QFETCH(bool, stored);
    QFETCH(QString, out);

    WriteUpdateFolder(m_work->path(), QStringLiteral("v1.2.2.0"));
    const QByteArray before("<Headset version=\"v1.0.0.0\"/>");
    m_headset->SetSettingsDocument(before);
    const QString fault = rule == QLatin1String("crash") ? SimulatorFault::Crash(QStringLiteral("flashapp"))
                                                         : SimulatorFault::CrashBefore(QStringLiteral("flashapp"));
    const QString writeFault = rule == QLatin1String("crash") ? SimulatorFault::Crash(QStringLiteral("writecfg"))
                                                              : SimulatorFault::CrashBefore(QStringLiteral("writecfg"));
    m_headset->SetFaults({SimulatorFault::Progress(QStringLiteral("flashapp"), 2), fault, writeFault});

    const ToolRun image = RunOn(Port, {QStringLiteral("flashapp"), QStringLiteral("firmware.kvximg")}, m_work->path());
    QCOMPARE(image.exitStatus, QProcess::CrashExit);
    QCOMPARE(image.out, out);
    QCOMPARE(m_headset->VersionText(), stored ? QStringLiteral("v1.2.2.0") : QStringLiteral("v1.2.1.7"));

    const QString document = Data(QStringLiteral("valid.xml"));
    const ToolRun write = RunOn(Port, {QStringLiteral("writecfg"), Data(QStringLiteral("headset.xsd")), document});
    QCOMPARE(write.exitStatus, QProcess::CrashExit);
    QCOMPARE(m_headset->SettingsDocument(), stored ? ReadFile(document) : before);
    // Each run is in the journal, whether it did its work or not.
    QCOMPARE(m_headset->JournalCommands().size(), 2);
}

// A linger rule leaves a helper process holding the tool's standard output open after the tool
// itself has ended.
void TestSimulator::lingerLeavesHelperHoldingOutput()
{
    m_headset->SetFaults({SimulatorFault::Linger(QStringLiteral("ping"))});

    // A reader of the tool's output sees its end only when the helper is gone as well.
    QProcess reader;
    reader.setProcessEnvironment(SimulatorEnvironment());
    // The program path and port are passed as $0 and $1 to the shell instead of being pasted into
    // the script, so spaces in the path cannot break the command. Piping through cat makes the
    // reader's end depend on every writer of the pipe closing.
    reader.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" --serialport=\"$1\" -- diag --rawcmd ping | cat"),
                  SimulatorProgram(), Port});
    QVERIFY(reader.waitForStarted());
    // Polls until the helper has registered, so its process id can be read below.
    QTRY_COMPARE(m_headset->Helpers().size(), 1);
    // The tool has answered and is journalled, but the pipeline has not ended, because the helper
    // still holds the pipe.
    QVERIFY(!reader.waitForFinished(300));
    QCOMPARE(m_headset->JournalCommands(), QStringList{QStringLiteral("diag --rawcmd ping")});

    ::kill(pid_t(m_headset->Helpers().first()), SIGKILL);
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(reader.readAllStandardOutput(), QByteArray("pong\n"));
}

void TestSimulator::unreadableProfileRefusesTheRun()
{
    m_headset->SetFaults({QStringLiteral("ping exit many")});
    const ToolRun run = RunOn(Port, Diag(QStringLiteral("ping")));
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(QStringLiteral("line 1")), qPrintable(run.err));
}

// A request must be exactly six non-empty names separated by a single LF, with no trailing line
// end, no CR and no byte-order mark. Any other shape gives exit code 4. settingsReadFaults passes
// "a" to "f" and succeeds, so the names themselves are not checked.
void TestSimulator::settingsReadChecksRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("six names") << QByteArray("General\nAudio\nPower\nPrompts\nDevice\nCodec") << 0;
    QTest::newRow("line end after the last") << QByteArray("General\nAudio\nPower\nPrompts\nDevice\nCodec\n") << 4;
    QTest::newRow("CR LF") << QByteArray("General\r\nAudio\r\nPower\r\nPrompts\r\nDevice\r\nCodec") << 4;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFGeneral\nAudio\nPower\nPrompts\nDevice\nCodec") << 4;
    QTest::newRow("five names") << QByteArray("General\nAudio\nPower\nPrompts\nDevice") << 4;
    QTest::newRow("empty name") << QByteArray("General\nAudio\n\nPrompts\nDevice\nCodec") << 4;
    QTest::newRow("empty file") << QByteArray() << 4;
}

// The settings file is written empty beforehand. On success it must hold the stored document byte
// for byte; on refusal it must stay empty. The request file is never touched.
void TestSimulator::settingsReadChecksRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, exitCode);

    const QByteArray stored = ReadFile(Data(QStringLiteral("valid.xml")));
    m_headset->SetSettingsDocument(stored);
    const QString requestPath = m_work->filePath(QStringLiteral("request"));
    const QString settingsPath = m_work->filePath(QStringLiteral("settings"));
    WriteFile(requestPath, request);
    WriteFile(settingsPath, QByteArray());

    const ToolRun run =
        RunOn(Port, {QStringLiteral("readcfg"), Data(QStringLiteral("headset.xsd")), requestPath, settingsPath});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.err.isEmpty(), exitCode == 0);
    QCOMPARE(ReadFile(settingsPath), exitCode == 0 ? stored : QByteArray());
    QCOMPARE(ReadFile(requestPath), request);
}

// Runs readcfg four times with the same six-line request, changing only what the headset holds.
void TestSimulator::settingsReadFaults()
{
    const QString requestPath = m_work->filePath(QStringLiteral("request"));
    const QString settingsPath = m_work->filePath(QStringLiteral("settings"));
    WriteFile(requestPath, "a\nb\nc\nd\ne\nf");
    // Empties the settings file before every run, so a result left by an earlier run cannot pass
    // for a new one.
    const auto read = [&] {
        WriteFile(settingsPath, QByteArray());
        return RunOn(Port, {QStringLiteral("readcfg"), Data(QStringLiteral("headset.xsd")), requestPath, settingsPath});
    };

    QCOMPARE(read().exitCode, 4); // the headset holds no document yet

    // A stored document at an older layout is handed out as it stands, without a schema check.
    m_headset->SetSettingsDocument(ReadFile(Data(QStringLiteral("unknown_element.xml"))));
    // settingsWrite refuses this same document with code 5, but a read hands it out unchanged.
    QCOMPARE(read().exitCode, 0);
    QCOMPARE(ReadFile(settingsPath), ReadFile(Data(QStringLiteral("unknown_element.xml"))));

    // With the malformed fault the run still reports success, but the file holds non-empty text
    // that is not well-formed XML.
    m_headset->SetFaults({SimulatorFault::SettingsMalformed()});
    QCOMPARE(read().exitCode, 0);
    const QByteArray malformed = ReadFile(settingsPath);
    QVERIFY(!malformed.isEmpty());
    QVERIFY(!WellFormed(malformed));

    // With the missing fault the run reports success, yet the settings file written empty before
    // the run is gone afterwards.
    m_headset->SetFaults({SimulatorFault::SettingsMissing()});
    QCOMPARE(read().exitCode, 0);
    QVERIFY(!QFile::exists(settingsPath));
}

// Every refusal ends with code 5, and the message column is what standard error must mention: the
// offending element, or what is wrong with the file or the schema.
void TestSimulator::settingsWrite_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString schema = Data(QStringLiteral("headset.xsd"));
    QTest::newRow("valid") << schema << Data(QStringLiteral("valid.xml")) << 0 << QString();
    QTest::newRow("value out of range") << schema << Data(QStringLiteral("out_of_range.xml")) << 5
                                        << QStringLiteral("Volume");
    QTest::newRow("unknown element") << schema << Data(QStringLiteral("unknown_element.xml")) << 5
                                     << QStringLiteral("Codec");
    QTest::newRow("not well-formed") << schema << Data(QStringLiteral("truncated.xml")) << 5
                                     << QStringLiteral("not well-formed");
    QTest::newRow("no such document") << schema << Data(QStringLiteral("absent.xml")) << 5
                                      << QStringLiteral("not found");
    QTest::newRow("no such schema") << Data(QStringLiteral("absent.xsd")) << Data(QStringLiteral("valid.xml")) << 5
                                    << QStringLiteral("not found");
    QTest::newRow("not a schema") << Data(QStringLiteral("not_a_schema.xsd")) << Data(QStringLiteral("valid.xml")) << 5
                                  << QStringLiteral("schema");
}

// Nothing goes to standard output. The valid document is stored byte for byte, and any refusal
// keeps the earlier document.
void TestSimulator::settingsWrite()
{
    QFETCH(QString, schema);
    QFETCH(QString, document);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QByteArray before("<Headset version=\"v1.0.0.0\"/>");
    m_headset->SetSettingsDocument(before);
    const ToolRun run = RunOn(Port, {QStringLiteral("writecfg"), schema, document});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(m_headset->SettingsDocument(), exitCode == 0 ? ReadFile(document) : before);
}

// Walks through a full install on one headset: flash the image, store two voice-prompt folders,
// import defaults, read back, then flash a newer image with resources. The state stored by each
// run is seen by the next.
void TestSimulator::installSequence()
{
    const QString folder = m_work->path();
    WriteUpdateFolder(folder, QStringLiteral("v1.2.2.0"),
                      {{QStringLiteral("en"), {QStringLiteral("a.wav"), QStringLiteral("b.wav")}},
                       {QStringLiteral("de"), {QStringLiteral("c.wav")}}});
    // A prompt already on the headset, used to show that storing "en" replaces the folder rather
    // than adding to it.
    m_headset->AddVoicePrompt(QStringLiteral("en"), QStringLiteral("old.wav"));
    m_headset->AddFault(SimulatorFault::Progress(QStringLiteral("flashapp"), 2));

    const ToolRun image = RunOn(Port, {QStringLiteral("flashapp"), QStringLiteral("firmware.kvximg")}, folder);
    QCOMPARE(image.exitCode, 0);
    QCOMPARE(image.out, QStringLiteral("Progress tick: 1/2\nProgress tick: 2/2\n"));
    QCOMPARE(m_headset->VersionText(), QStringLiteral("v1.2.2.0"));

    QCOMPARE(
        RunOn(Port, {QStringLiteral("vpstore"), QStringLiteral("--prompts-folder=en"), QStringLiteral("en")}, folder)
            .exitCode,
        0);
    // The --v1api form of vpstore is accepted as well.
    QCOMPARE(RunOn(Port,
                   {QStringLiteral("vpstore"), QStringLiteral("--v1api"), QStringLiteral("--prompts-folder=de"),
                    QStringLiteral("de")},
                   folder)
                 .exitCode,
             0);
    // The folders are listed as "de" then "en", although "en" was stored first.
    QCOMPARE(m_headset->VoicePromptFolders(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));
    // A stored folder replaces what the headset held under that name.
    QCOMPARE(m_headset->VoicePromptFiles(QStringLiteral("en")),
             (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav")}));
    QCOMPARE(m_headset->VoicePromptFiles(QStringLiteral("de")), QStringList{QStringLiteral("c.wav")});

    QCOMPARE(RunOn(Port,
                   {QStringLiteral("import-defaults"), QStringLiteral("--file"),
                    QStringLiteral("content/setting/defaults.xml")},
                   folder)
                 .exitCode,
             0);
    const ToolRun readBack = RunOn(Port, {QStringLiteral("version"), QStringLiteral("--readback")}, folder);
    QCOMPARE(readBack.out, QStringLiteral("Reading back firmware version\nFWVER v1.2.2.0\n"));

    // Rewrites the update folder with a newer version before the second flash.
    WriteUpdateFolder(folder, QStringLiteral("v1.2.3.0"));
    QCOMPARE(
        RunOn(Port, {QStringLiteral("flashapp-with-resources"), QStringLiteral("firmware.kvximg")}, folder).exitCode,
        0);
    // This run has no working folder, so the version it prints comes from what the headset stored.
    QCOMPARE(RunOn(Port, {QStringLiteral("version")}).out, QStringLiteral("FWVER v1.2.3.0\n"));
}

// Of the five files, only the top-level ".wav" and ".OGG" ones are stored. The text file, the mp3
// and the file in a subfolder are dropped. "B.OGG" is listed before "a.wav", as in ordering by
// character code.
void TestSimulator::voicePromptFolderGivesOnlyPromptFiles()
{
    const QString folder = m_work->path();
    WriteUpdateFolder(folder, QStringLiteral("v1.2.1.5"),
                      {{QStringLiteral("en"),
                        {QStringLiteral("a.wav"), QStringLiteral("B.OGG"), QStringLiteral("notes.txt"),
                         QStringLiteral("c.mp3"), QStringLiteral("sub/d.wav")}}});

    QCOMPARE(
        RunOn(Port, {QStringLiteral("vpstore"), QStringLiteral("--prompts-folder=en"), QStringLiteral("en")}, folder)
            .exitCode,
        0);
    QCOMPARE(m_headset->VoicePromptFiles(QStringLiteral("en")),
             (QStringList{QStringLiteral("B.OGG"), QStringLiteral("a.wav")}));
}

// The image column is the content of firmware.kvximg, and an empty value means the file is
// removed. An image must name exactly one version in "v"-form. A missing voice-prompt folder gives
// code 6, and the other refusals give code 4.
void TestSimulator::installRefusals_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("withDefaults");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");

    const QStringList flash{QStringLiteral("flashapp"), QStringLiteral("firmware.kvximg")};
    QTest::newRow("no image") << QByteArray() << true << flash << 4;
    QTest::newRow("image without a version") << QByteArray("1.2.2.0\n") << true << flash << 4;
    QTest::newRow("image with two versions") << QByteArray("v1.2.2.0 v1.2.2.1\n") << true << flash << 4;
    QTest::newRow("no voice-prompt folder")
        << QByteArray("v1.2.2.0\n") << true
        << QStringList{QStringLiteral("vpstore"), QStringLiteral("--prompts-folder=fr"), QStringLiteral("fr")} << 6;
    QTest::newRow("no defaults") << QByteArray("v1.2.2.0\n") << false
                                 << QStringList{QStringLiteral("import-defaults"), QStringLiteral("--file"),
                                                QStringLiteral("content/setting/defaults.xml")}
                                 << 4;
}

void TestSimulator::installRefusals()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, withDefaults);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);

    const QString folder = m_work->path();
    WriteUpdateFolder(folder, QStringLiteral("v1.2.2.0"), {{QStringLiteral("en"), {QStringLiteral("a.wav")}}},
                      withDefaults);
    // The QVERIFY also checks that WriteUpdateFolder had written the image file.
    if (image.isEmpty())
        QVERIFY(QFile::remove(folder + QStringLiteral("/firmware.kvximg")));
    else
        WriteFile(folder + QStringLiteral("/firmware.kvximg"), image);

    const ToolRun run = RunOn(Port, command, folder);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    QCOMPARE(m_headset->VersionText(), QStringLiteral("v1.2.1.7"));
    QCOMPARE(m_headset->VoicePromptFolders(), QStringList());
}

// Builds a main that runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
