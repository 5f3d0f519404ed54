/*
 * Exercises ProcessHandler::RunProcessAsync with real shell processes: how lines of standard
 * output and error reach the handler, exit codes, start failures, working folder and environment,
 * line and log limits, time-outs and the handler's threading rules. Most rows go through runShell,
 * which stores each handed line, the null line that ends each stream and the exit code in a
 * RunRecord; the scripts start their standard-error lines with "E" so the record can sort the two
 * streams. initTestCase registers the test thread with the handler, and the last test shows a run
 * from another thread returning -1. Results are awaited with QCoro::waitFor, while the calling
 * thread's event loop keeps serving timers.
 */
#include "connection/device_connection.h"
#include "connection/tool_output.h"
#include "test_data.h"
#include "utils/logger.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <stdexcept>

#include <signal.h>

using Handler = DeviceConnection::ProcessHandler;

namespace {

// Everything one run handed to its handler, in order, and the exit code it completed with.
struct RunRecord
{
    QStringList outLines;
    QStringList errLines;
    QStringList events; // "out:<line>", "err:<line>", "out:END", "err:END", "exit" in the order they came
    // One per null line; each finished run in these tests ends both streams, so the count is 2.
    int endCount = 0;
    // Set if any call arrives on another thread or with a tag other than the program name "sh".
    bool offUiThread = false;
    // -100 lies outside the codes the runs return (0 to 255, or -1), so a record left unset stands
    // out.
    int exitCode = -100;
};

// Runs a shell script; its lines on standard error start with "E", so the two streams can be told apart.
RunRecord runShell(const QString &script, const QString &workingFolder = {})
{
    RunRecord record;
    QThread *const uiThread = QThread::currentThread();
    // The handler gets a null line once per stream to mark its end; every other line, empty ones
    // included, is real output.
    const Handler::COMStdOutHandler handler = [&record, uiThread](QProcess *, const QString &line, const QString &tag) {
        if (QThread::currentThread() != uiThread || tag != QLatin1String("sh"))
            record.offUiThread = true;
        if (line.isNull()) {
            ++record.endCount;
            record.events << QStringLiteral("END");
            return;
        }
        record.events << line;
        if (line.startsWith(QLatin1String("E")))
            record.errLines << line;
        else
            record.outLines << line;
    };
    const QStringList arguments = {QStringLiteral("-c"), script};
    // waitFor returns only when the run is over, so "exit" is appended last.
    record.exitCode = QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, workingFolder, handler));
    record.events << QStringLiteral("exit");
    return record;
}

// The process ids a script wrote into a file, one a line.
QList<qint64> pidsIn(const QString &path)
{
    QList<qint64> pids;
    // Blank lines, including the one after the final line end, are skipped; a line that is not a
    // number would give 0.
    for (const QByteArray &line : TestSupport::ReadAll(path).split('\n')) {
        if (!line.trimmed().isEmpty())
            pids << line.trimmed().toLongLong();
    }
    return pids;
}

} // namespace

class TestProcessHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void linesReachHandlerInOrder_data();
    void linesReachHandlerInOrder();
    void exitCodes_data();
    void exitCodes();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void workingFolderAndEnvironment();
    void argumentsStayWhole();
    void longLineAndFlood();
    void longLinesAreCut_data();
    void longLinesAreCut();
    void runLogIsBounded();
    void floodIsHandedOverInSlices();
    void timeOutStopsRun_data();
    void timeOutStopsRun();
    void failingHandlerDoesNotStopRun();
    void reentrantHandlerKeepsOrder();
    void defaultHandlerLogsNonEmptyLines();
    void uiThreadKeepsRunning();
    void runOffUiThreadIsRefused();
};

void TestProcessHandler::initTestCase()
{
    // Registers this thread with the handler; runOffUiThreadIsRefused expects a run from any other
    // thread to return -1.
    Handler::SetMainThread();
}

void TestProcessHandler::linesReachHandlerInOrder_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");

    // Order is checked within each stream only; how the two streams interleave is not compared.
    QTest::newRow("both streams") << "printf 'o1\\no2\\n'; printf 'E1\\nE2\\n' >&2; printf 'o3\\n'"
                                  << QStringList{"o1", "o2", "o3"} << QStringList{"E1", "E2"};
    // The CR before each LF is dropped, while the lone-CR row shows a CR inside a line is kept.
    QTest::newRow("CR LF line ends") << "printf 'o1\\r\\no2\\r\\n'; printf 'E1\\r\\n' >&2" << QStringList{"o1", "o2"}
                                     << QStringList{"E1"};
    QTest::newRow("last line without line end")
        << "printf 'o1\\no2'; printf 'E1' >&2" << QStringList{"o1", "o2"} << QStringList{"E1"};
    QTest::newRow("empty lines stay empty") << "printf '\\n\\no3\\n'" << QStringList{"", "", "o3"} << QStringList{};
    QTest::newRow("lone CR stays in the line") << "printf 'o1\\rx\\n'" << QStringList{"o1\rx"} << QStringList{};
    QTest::newRow("stderr only") << "printf 'E1\\nE2\\n' >&2" << QStringList{} << QStringList{"E1", "E2"};
    QTest::newRow("no output") << "exit 0" << QStringList{} << QStringList{};
    // Each of the two invalid bytes becomes its own U+FFFD.
    QTest::newRow("invalid UTF-8") << "printf 'o\\377\\376k\\n'"
                                   << QStringList{QStringLiteral("o") + QChar(0xFFFD) + QChar(0xFFFD) + "k"}
                                   << QStringList{};
    // A helper that the tool leaves behind still owns the streams: its lines come before the exit code.
    QTest::newRow("lines after the tool exited") << "(sleep 0.2; printf 'o2\\n'; printf 'E2\\n' >&2) & printf 'o1\\n'"
                                                 << QStringList{"o1", "o2"} << QStringList{"E2"};
    // A two-byte character split across two reads still decodes as one, so partial bytes are held
    // over between reads.
    QTest::newRow("UTF-8 split by a pause")
        << "printf 'o\\303'; sleep 0.05; printf '\\244\\n'" << QStringList{QStringLiteral("o\u00e4")} << QStringList{};
}

void TestProcessHandler::linesReachHandlerInOrder()
{
    QFETCH(QString, script);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);

    const RunRecord record = runShell(script);
    QCOMPARE(record.exitCode, 0);
    QCOMPARE(record.outLines, out);
    QCOMPARE(record.errLines, err);
    QVERIFY(!record.offUiThread);
    // Both ends are handed over, and the exit code comes only after them.
    QCOMPARE(record.endCount, 2);
    QCOMPARE(record.events.last(), QStringLiteral("exit"));
    QCOMPARE(record.events.at(record.events.size() - 2), QStringLiteral("END"));
}

void TestProcessHandler::exitCodes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("lines");

    QTest::newRow("success") << "echo o1" << 0 << 1;
    QTest::newRow("failure code") << "echo o1; exit 3" << 3 << 1;
    QTest::newRow("highest code") << "exit 255" << 255 << 0;
    // Killing the shell with signal 9 ends the run by a signal, which gives -1; the line printed
    // before it still arrives.
    QTest::newRow("killed by a signal") << "echo o1; kill -9 $$" << -1 << 1;
    // The shell is replaced by a program that prints nothing, yet both stream ends still come.
    QTest::newRow("exits before reading anything") << "exec true" << 0 << 0;
}

void TestProcessHandler::exitCodes()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(int, lines);

    const RunRecord record = runShell(script);
    QCOMPARE(record.exitCode, exitCode);
    QCOMPARE(record.outLines.size(), lines);
    // Both stream ends come for every exit, the killed run included.
    QCOMPARE(record.endCount, 2);
}

void TestProcessHandler::programThatCannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingFolder");

    // Each row fails before a process exists: the result is -1 and the handler is never called,
    // not even with the stream ends that started runs get.
    QTest::newRow("no such program") << "orba-no-such-tool" << QString();
    QTest::newRow("not executable") << "/dev/null" << QString();
    QTest::newRow("no such working folder") << "sh"
                                            << "/nonexistent/orba-folder";
}

void TestProcessHandler::programThatCannotStart()
{
    QFETCH(QString, program);
    QFETCH(QString, workingFolder);

    int calls = 0;
    const Handler::COMStdOutHandler handler = [&calls](QProcess *, const QString &, const QString &) { ++calls; };
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("echo o1")};
    const int exitCode = QCoro::waitFor(Handler::RunProcessAsync(program, arguments, workingFolder, handler));
    QCOMPARE(exitCode, -1);
    QCOMPARE(calls, 0);
}

void TestProcessHandler::workingFolderAndEnvironment()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A value of the same name already in the environment is replaced for the child.
    qputenv("KVNI", "0");
    // The script prints its folder, then "o" and both variables; the expected "o11" means the
    // child sees 1 for KVNI despite the parent's 0, and 1 for KVLINE.
    const RunRecord record = runShell(QStringLiteral("pwd; echo \"o$KVNI$KVLINE\""), folder.path());
    // Removed right after the run so the parent's value does not reach later tests.
    qunsetenv("KVNI");
    QCOMPARE(record.exitCode, 0);
    // Compared with the canonical path because the temporary folder's path may pass through
    // symbolic links that pwd resolves.
    QCOMPARE(record.events.first(), QDir(folder.path()).canonicalPath());
    QCOMPARE(record.outLines.last(), QStringLiteral("o11"));

    // Without a working folder the child starts in the test's current folder.
    const RunRecord here = runShell(QStringLiteral("pwd"));
    QCOMPARE(here.events.first(), QDir::currentPath());
}

void TestProcessHandler::argumentsStayWhole()
{
    QStringList lines;
    const Handler::COMStdOutHandler handler = [&lines](QProcess *, const QString &line, const QString &) {
        if (!line.isNull())
            lines << line;
    };
    // The script echoes each positional argument in brackets; "sh" fills $0, so the three after it
    // must arrive unsplit and with their shell characters as plain text, the empty one as "[]".
    const QStringList arguments = {QStringLiteral("-c"),
                                   QStringLiteral("for a in \"$@\"; do echo \"[$a]\"; done"),
                                   QStringLiteral("sh"),
                                   QStringLiteral("COM 3; rm -rf x"),
                                   QStringLiteral("--serialport=\"q\" x"),
                                   QStringLiteral("")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler)), 0);
    const QStringList expected = {"[COM 3; rm -rf x]", "[--serialport=\"q\" x]", "[]"};
    QCOMPARE(lines, expected);
}

void TestProcessHandler::longLineAndFlood()
{
    // One line of 1 MiB, cut to its first 64 KiB, then 100 MiB in lines of 100 bytes (99 characters and the line
    // end).
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    qint64 lines = 0;
    qint64 characters = 0;
    qsizetype firstLength = 0;
    const Handler::COMStdOutHandler handler = [&](QProcess *, const QString &line, const QString &) {
        if (line.isNull())
            return;
        // The first line is the 1 MiB run of 'a', so its size shows the cut.
        if (lines == 0)
            firstLength = line.size();
        ++lines;
        characters += line.size();
    };
    const QStringList arguments = {
        QStringLiteral("-c"),
        QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' a; echo; "
                       "yes 012345678901234567890123456789012345678901234567890123456789012345678901234567890"
                       "123456789012345678 | head -c 104857600")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler)), 0);
    QCOMPARE(firstLength, ToolOutput::MaxLineBytes);
    // 104857600 bytes in 100-byte lines make 1048576 lines, plus the long one.
    QCOMPARE(lines, qint64(1 + 1048576));
    // 65536 kept characters of the long line, plus 99 for each of the 1048576 short ones.
    QCOMPARE(characters, qint64(ToolOutput::MaxLineBytes + 1048576 * 99));
    // Only the one cut is logged; this handler does not log the lines themselves.
    QCOMPARE(TestSupport::LoggedLines(logged),
             QStringList{QStringLiteral("sh printed a line longer than 65536 bytes: its first "
                                        "65536 bytes are kept, the rest is dropped.")});
}

void TestProcessHandler::longLinesAreCut_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("cuts");

    // Each line is a run of 'a' of the given length, and its line end as given.
    const auto line = [](int length, const char *end) {
        // %2 is the line end as a printf escape, so an empty end leaves the line unterminated.
        return QStringLiteral("head -c %1 /dev/zero | tr '\\0' a; printf '%2'; ").arg(length).arg(QLatin1String(end));
    };
    const int max = int(ToolOutput::MaxLineBytes);
    // A line of exactly MaxLineBytes stays whole and logs nothing; one byte more is cut back to
    // MaxLineBytes and logs one message.
    QTest::newRow("at the limit") << line(max, "\\n") << QList<int>{max} << 0;
    QTest::newRow("one byte over") << line(max + 1, "\\n") << QList<int>{max} << 1;
    // The CR of a CR LF end does not count toward the limit.
    QTest::newRow("at the limit with CR LF") << line(max, "\\r\\n") << QList<int>{max} << 0;
    QTest::newRow("one byte over with CR LF") << line(max + 1, "\\r\\n") << QList<int>{max} << 1;
    // Two lines over the limit (5 × max and max + 7) give two cut messages, while the 3-byte and
    // the empty line after them come through whole, so a cut does not swallow the next line.
    QTest::newRow("lines after a long one stay whole")
        << line(5 * max, "\\n") + line(3, "\\n") + line(max + 7, "\\n") + line(0, "\\n") << QList<int>{max, 3, max, 0}
        << 2;
    // A long line ended only by the end of the stream is cut too.
    QTest::newRow("long last line without a line end") << line(2, "\\n") + line(3 * max, "") << QList<int>{2, max} << 1;
    // Eight pieces of 20000 bytes, 160000 in all, arrive with pauses between them; they still form
    // one line, cut once.
    QTest::newRow("long line in pieces")
        << QStringLiteral("for i in 1 2 3 4 5 6 7 8; do head -c 20000 /dev/zero | tr '\\0' a; sleep 0.02; done; echo")
        << QList<int>{max} << 1;
}

void TestProcessHandler::longLinesAreCut()
{
    QFETCH(QString, script);
    QFETCH(QList<int>, lengths);
    QFETCH(int, cuts);

    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    const RunRecord record = runShell(script);
    QCOMPARE(record.exitCode, 0);
    QList<int> seen;
    for (const QString &line : record.outLines) {
        // Each kept line must consist only of 'a', so no CR or other byte slips in.
        QVERIFY(line.count(QLatin1Char('a')) == line.size());
        seen << int(line.size());
    }
    QCOMPARE(seen, lengths);
    // The filter counts only cut messages, whatever else the run logs.
    QCOMPARE(TestSupport::LoggedLines(logged).filter(QStringLiteral("longer than")).size(), cuts);
}

void TestProcessHandler::runLogIsBounded()
{
    // 30,000 lines of 100 characters through the default handler: some 3 MB of log, of which the run may write 1 Mi
    // characters. Every line still reaches the handler.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    qint64 lines = 0;
    const Handler::COMStdOutHandler handler = [&lines](QProcess *sender, const QString &line, const QString &tag) {
        // Passes every call to the default handler so its logging is what gets bounded, while
        // lines counts each line handed over.
        Handler::defaultStdoutHandler(sender, line, tag);
        if (!line.isNull())
            ++lines;
    };
    const QStringList arguments = {QStringLiteral("-c"),
                                   QStringLiteral("yes 0123456789012345678901234567890123456789012345678901234567890"
                                                  "12345678901234567890123456789012345678 | head -n 30000")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler)), 0);
    QCOMPARE(lines, qint64(30000));

    qint64 characters = 0;
    for (const QList<QVariant> &event : logged)
        characters += event.at(0).toString().size() - 1;
    const QStringList texts = TestSupport::LoggedLines(logged);
    const QString full = QStringLiteral("sh has filled its share of the log (1048576 characters): the rest of this "
                                        "run's output is not logged.");
    QCOMPARE(texts.count(full), 1);
    // The notice is the last thing the run logs: after it no further output line is logged.
    QCOMPARE(texts.last(), full);
    // Upper bound is the share plus the notice itself; the lower bound, 200 below the share, shows
    // the run fills nearly all of its share before stopping.
    QVERIFY2(characters <= Handler::MaxLoggedCharacters + full.size(), qPrintable(QString::number(characters)));
    QVERIFY(characters >= Handler::MaxLoggedCharacters - 200);

    // The next run has a share of its own.
    logged.clear();
    const QStringList again = {QStringLiteral("-c"), QStringLiteral("echo o1")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), again)), 0);
    // A second run logs its line again, so the share belongs to one run and is not used up for
    // good.
    QCOMPARE(TestSupport::LoggedLines(logged), QStringList{QStringLiteral("\tsh: o1")});
}

void TestProcessHandler::floodIsHandedOverInSlices()
{
    // A hundred lines that arrive at once, each taking the handler 2 ms: the UI thread serves its other work between
    // slices of lines instead of only after all of them.
    int handled = 0;
    int handledWhenServed = -1;
    const Handler::COMStdOutHandler handler = [&](QProcess *, const QString &line, const QString &) {
        if (line.isNull())
            return;
        // The zero timer is queued on the first line and fires the next time the event loop is
        // served; handledWhenServed then holds how many lines were handled by that point.
        if (handled == 0)
            QTimer::singleShot(0, this, [&] { handledWhenServed = handled; });
        ++handled;
        QElapsedTimer busy;
        busy.start();
        // Busy-waits 2 ms without yielding, so 100 lines keep the handler busy for at least 200
        // ms.
        while (!busy.hasExpired(2)) {
        }
    };
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("seq 1 100")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler)), 0);
    QCOMPARE(handled, 100);
    // Above 0 and below 50 means the loop was served after some lines but well before all 100.
    QVERIFY2(handledWhenServed > 0 && handledWhenServed < 50, qPrintable(QString::number(handledWhenServed)));
}

void TestProcessHandler::timeOutStopsRun_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode");

    // $PIDS names a file for the process ids the script leaves running.
    QTest::newRow("tool that never ends")
        << "echo o1; echo $$ >> \"$PIDS\"; exec sleep 1000" << QStringList{"o1"} << -1;
    // The shell exits with 0 at once, but the background sleep keeps the streams open, so the run
    // still reaches the time-out and returns -1.
    QTest::newRow("helper that holds the streams")
        << "sleep 1000 & echo $! >> \"$PIDS\"; echo o1; exit 0" << QStringList{"o1"} << -1;
    // Two levels of background sleeps, each pid recorded; both must be gone after the stop.
    QTest::newRow("helper of a helper") << "(sh -c 'sleep 1000 & echo $! >> \"$PIDS\"; sleep 1000' & echo $! >> "
                                           "\"$PIDS\"); echo o1; echo E1 >&2"
                                        << QStringList{"o1", "E1"} << -1;
    // Out of reach of the group's end: the run still ends, its streams read no further.
    QTest::newRow("helper in a session of its own")
        << "setsid sleep 1000 & echo $! >> \"$ESCAPED\"; echo o1" << QStringList{"o1"} << -1;
    // A run that ends in time returns its own exit code and logs no stop message.
    QTest::newRow("ends in time") << "echo o1; exit 3" << QStringList{"o1"} << 3;
}

void TestProcessHandler::timeOutStopsRun()
{
    QFETCH(QString, script);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pids = folder.filePath(QStringLiteral("pids"));
    const QString escaped = folder.filePath(QStringLiteral("escaped"));
    // The scripts find the two files through these variables, which are removed again right after
    // the run.
    qputenv("PIDS", QFile::encodeName(pids));
    qputenv("ESCAPED", QFile::encodeName(escaped));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    QStringList handed;
    int ends = 0;
    const Handler::COMStdOutHandler handler = [&](QProcess *, const QString &line, const QString &) {
        if (line.isNull())
            ++ends;
        else
            handed << line;
    };
    const QStringList arguments = {QStringLiteral("-c"), script};
    QElapsedTimer clock;
    clock.start();
    // The run gets a 1000 ms time-out; the clock measures how long the wait took.
    const int code = QCoro::waitFor(
        Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler, std::chrono::milliseconds(1000)));
    qunsetenv("PIDS");
    qunsetenv("ESCAPED");
    // A process in its own session is out of reach of the run's stop, so the test kills it itself
    // to leave nothing running.
    for (const qint64 pid : pidsIn(escaped))
        ::kill(pid_t(pid), SIGKILL);
    QCOMPARE(code, exitCode);
    QCOMPARE(handed, lines);
    // Both stream ends come even when the run was stopped.
    QCOMPARE(ends, 2);
    const QStringList stopped = TestSupport::LoggedLines(logged).filter(QStringLiteral("No end within 1000 ms"));
    if (exitCode == -1) {
        // A coarse timer may fire up to 5 % early.
        QVERIFY(clock.elapsed() >= 950);
        // The stop message quotes the program followed by the script as its arguments.
        QCOMPARE(stopped, QStringList{QStringLiteral("No end within 1000 ms: stopped sh -c %1 and every process it "
                                                     "started.")
                                          .arg(script)});
    } else {
        QVERIFY(stopped.isEmpty());
    }
    // Every process the run started is killed with it.
    for (const qint64 pid : pidsIn(pids))
        QTRY_VERIFY2(TestSupport::ProcessGone(pid), qPrintable(QString::number(pid)));
}

void TestProcessHandler::failingHandlerDoesNotStopRun()
{
    QStringList lines;
    int ends = 0;
    const Handler::COMStdOutHandler handler = [&](QProcess *, const QString &line, const QString &) {
        if (line.isNull()) {
            ++ends;
            // Throwing at a stream end, and at the first line below, must not stop later calls: o2
            // and the second end still come, and exit code 4 is returned.
            throw std::runtime_error("end");
        }
        lines << line;
        if (line == QLatin1String("o1"))
            throw std::runtime_error("first line");
    };
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("printf 'o1\\no2\\n'; exit 4")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler)), 4);
    QCOMPARE(lines, (QStringList{"o1", "o2"}));
    QCOMPARE(ends, 2);
}

void TestProcessHandler::reentrantHandlerKeepsOrder()
{
    // A handler that runs an event loop of its own (a dialog would) lets more output arrive meanwhile.
    QStringList lines;
    int depth = 0;
    bool overlapped = false;
    const Handler::COMStdOutHandler handler = [&](QProcess *, const QString &line, const QString &) {
        // overlapped is set if the handler is entered again while a call is still inside its own
        // event loop.
        if (depth > 0)
            overlapped = true;
        ++depth;
        if (!line.isNull())
            lines << line;
        // The nested loop serves events for 2 ms, during which more output can arrive.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        --depth;
    };
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("seq 1 200")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), handler)), 0);
    // Output that arrives during a call waits until that call returns, so calls never nest and the
    // 200 lines keep their order.
    QVERIFY(!overlapped);
    QStringList expected;
    for (int i = 1; i <= 200; ++i)
        expected << QString::number(i);
    QCOMPARE(lines, expected);
}

void TestProcessHandler::defaultHandlerLogsNonEmptyLines()
{
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("printf 'o1\\n\\n'; printf 'E1\\n' >&2")};
    // With no handler given, the spy sees what the default handler logs.
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments)), 0);
    QStringList logged;
    for (const QList<QVariant> &event : spy)
        logged << event.at(0).toString();
    // Sorted because the order between the two streams is not fixed; the empty line between o1 and
    // E1 must not be logged.
    logged.sort();
    QCOMPARE(logged, (QStringList{"\tsh: E1\n", "\tsh: o1\n"}));
}

void TestProcessHandler::uiThreadKeepsRunning()
{
    int ticks = 0;
    QTimer timer;
    // Ticks every 10 ms while the run sleeps 0.2 s; at least two ticks show the wait lets this
    // thread's event loop run.
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(10);
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("sleep 0.2")};
    QCOMPARE(QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments)), 0);
    QVERIFY(ticks >= 2);
}

void TestProcessHandler::runOffUiThreadIsRefused()
{
    int exitCode = 0;
    // The lambda runs on a new thread, not the one registered in initTestCase.
    QThread *const thread = QThread::create([&exitCode] {
        const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("exit 0")};
        exitCode = QCoro::waitFor(Handler::RunProcessAsync(QStringLiteral("sh"), arguments));
    });
    thread->start();
    // Waits up to 10 s for the thread; -1 from the run marks the refusal.
    QVERIFY(thread->wait(10000));
    delete thread;
    QCOMPARE(exitCode, -1);
}

QTEST_GUILESS_MAIN(TestProcessHandler)
#include "tst_process_handler.moc"
