// The USB watch on its own thread, with real commands standing in for the watch command.
#include "usb_watch.h"
#include "watch_run.h"

#include "test_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <signal.h>

namespace {

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

QStringList shell(const QString &script)
{
    return {QStringLiteral("-c"), script};
}

// A UsbWatch running on a thread of its own, the way the discovery runs it. Its signals reach this thread through
// blocking hand-overs, so while a receiver here runs, the watch waits and no run of it is under way.
class WatchOnThread
{
public:
    WatchOnThread(const QString &program, const QStringList &arguments)
    {
        m_thread.setObjectName(QStringLiteral("UsbWatch"));
        auto *watch = new UsbWatch(program, arguments);
        watch->moveToThread(&m_thread);
        const auto blocking = Qt::BlockingQueuedConnection;
        QObject::connect(
            watch, &UsbWatch::OutputChanged, &m_context,
            [this](const QString &output) {
                Outputs.append(output);
                if (OnChange)
                    OnChange();
            },
            blocking);
        QObject::connect(
            watch, &UsbWatch::RunEnded, &m_context,
            [this] {
                ++Runs;
                ChildrenAtRunEnd.push_back(TestSupport::ChildProcessCount());
                DescriptorsAtRunEnd.push_back(openDescriptorCount());
            },
            blocking);
        QObject::connect(
            watch, &UsbWatch::RunDropped, &m_context, [this](const QString &reason) { Drops.append(reason); },
            blocking);
        QObject::connect(&m_thread, &QThread::started, watch, &UsbWatch::Start);
        QObject::connect(&m_thread, &QThread::finished, watch, &QObject::deleteLater);
        m_thread.start();
    }

    ~WatchOnThread() { Stop(); }

    // Ends the watch and its thread; a hand-over that waits meanwhile is delivered.
    void Stop()
    {
        m_thread.quit();
        while (!m_thread.wait(10))
            QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
    }

    QStringList Outputs;
    int Runs = 0;
    QStringList Drops;
    std::vector<int> ChildrenAtRunEnd;
    std::vector<int> DescriptorsAtRunEnd;
    std::function<void()> OnChange;

private:
    QObject m_context;
    QThread m_thread;
};

// Lets at least three ticks of 500 ms pass.
void waitForTicks()
{
    QTest::qWait(1700);
}

} // namespace

class TestUsbWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesOfTheWholeOutput();
    void outputReadToItsEnd_data();
    void outputReadToItsEnd();
    void concurrentWatchRunsReadOnce();
    void droppedRuns_data();
    void droppedRuns();
    void runThatDoesNotEnd_data();
    void runThatDoesNotEnd();
    void exitEndsTheRunWhileAnotherProcessHoldsTheOutput();
    void childHoldsOnlyItsOwnDescriptors();
    void runsLeaveNoProcessesOrDescriptors();
};

// The first run always counts as a change, also with an empty output; identical outputs afterwards do not; any
// change, even of one character, does, and the receiver gets the whole output.
void TestUsbWatch::changesOfTheWholeOutput()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("output"));
    const auto write = [&](const QByteArray &text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write({});

    WatchOnThread watch(QStringLiteral("cat"), {path});
    const auto settle = [&] {
        const int runs = watch.Runs + 3;
        QTRY_VERIFY_WITH_TIMEOUT(watch.Runs >= runs, 20000);
    };
    QTRY_COMPARE_WITH_TIMEOUT(watch.Outputs.size(), 1, 20000);
    QCOMPARE(watch.Outputs.at(0), QString(""));
    settle();
    QCOMPARE(watch.Outputs.size(), 1);

    write("/dev/ttyACM0\t1-2\t1:5\n");
    QTRY_COMPARE_WITH_TIMEOUT(watch.Outputs.size(), 2, 20000);
    QCOMPARE(watch.Outputs.at(1), QStringLiteral("/dev/ttyACM0\t1-2\t1:5\n"));
    settle();
    QCOMPARE(watch.Outputs.size(), 2);

    write("/dev/ttyACM0\t1-2\t1:6\n");
    QTRY_COMPARE_WITH_TIMEOUT(watch.Outputs.size(), 3, 20000);
    QCOMPARE(watch.Outputs.at(2), QStringLiteral("/dev/ttyACM0\t1-2\t1:6\n"));
    QVERIFY(watch.Drops.isEmpty());
}

void TestUsbWatch::outputReadToItsEnd_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("output");

    QTest::newRow("quick") << QStringLiteral("echo /dev/ttyACM0") << QStringLiteral("/dev/ttyACM0\n");
    // Beyond the wait in place: followed by the event loop.
    QTest::newRow("slow") << QStringLiteral("sleep 0.4; echo /dev/ttyACM0") << QStringLiteral("/dev/ttyACM0\n");
    QTest::newRow("in parts") << QStringLiteral("echo /dev/ttyACM0; sleep 0.4; echo /dev/ttyACM1")
                              << QStringLiteral("/dev/ttyACM0\n/dev/ttyACM1\n");
    QTest::newRow("more than a pipe holds")
        << QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a") << QString(300000, QLatin1Char('a'));
    QTest::newRow("as long as allowed")
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' a").arg(WatchRun::OutputLimit)
        << QString(WatchRun::OutputLimit, QLatin1Char('a'));
}

// A run's whole output is compared, however long the run takes and however the output arrives.
void TestUsbWatch::outputReadToItsEnd()
{
    QFETCH(QString, script);
    QFETCH(QString, output);
    WatchOnThread watch(QStringLiteral("sh"), shell(script));
    QTRY_VERIFY_WITH_TIMEOUT(watch.Runs >= 2, 20000);
    watch.Stop();
    QCOMPARE(watch.Outputs.size(), 1);
    QCOMPARE(watch.Outputs.at(0).size(), output.size());
    QCOMPARE(watch.Outputs.at(0), output);
    QVERIFY(watch.Drops.isEmpty());
}

// Threads comparing the same new output at the same moment: only one of them finds a change.
void TestUsbWatch::concurrentWatchRunsReadOnce()
{
    UsbWatch watch(QStringLiteral("true"), {});
    QVERIFY(watch.takeWatchOutput(QStringLiteral("")));
    QVERIFY(!watch.takeWatchOutput(QStringLiteral("")));

    for (int round = 0; round < 20; ++round) {
        const QString output = QStringLiteral("/dev/ttyACM0\t1-2\t1:%1\n").arg(round);
        std::atomic_int changes = 0;
        std::atomic_bool go = false;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back(QThread::create([&] {
                while (!go)
                    QThread::yieldCurrentThread();
                if (watch.takeWatchOutput(output))
                    ++changes;
            }));
            threads.back()->start();
        }
        go = true;
        for (const auto &thread : threads)
            QVERIFY(thread->wait(10000));
        QCOMPARE(changes.load(), 1);
    }
    // Any change, even of one character, counts.
    QVERIFY(watch.takeWatchOutput(QStringLiteral("/dev/ttyACM0\t1-2\t1:19\r\n")));
}

void TestUsbWatch::droppedRuns_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    QTest::newRow("command missing") << QStringLiteral("/nonexistent/orba-usb-watch") << QStringList{}
                                     << QStringLiteral("/nonexistent/orba-usb-watch: No such file or directory");
    QTest::newRow("command not on PATH") << QStringLiteral("orba-no-such-watch") << QStringList{}
                                         << QStringLiteral("orba-no-such-watch: No such file or directory");
    QTest::newRow("no executable") << QStringLiteral("/dev/null") << QStringList{}
                                   << QStringLiteral("/dev/null: Permission denied");
    // A command that writes without end is stopped once its output passes the limit, so memory stays bounded.
    QTest::newRow("output without end")
        << QStringLiteral("yes") << QStringList{}
        << QStringLiteral("its output is longer than %1 bytes").arg(WatchRun::OutputLimit);
    QTest::newRow("output just too long")
        << QStringLiteral("head")
        << QStringList{QStringLiteral("-c"), QString::number(WatchRun::OutputLimit + 1), QStringLiteral("/dev/zero")}
        << QStringLiteral("its output is longer than %1 bytes").arg(WatchRun::OutputLimit);
}

// A run that cannot be started, or whose output is too long, is dropped: nothing is compared, and the drop is
// reported once, not on every tick.
void TestUsbWatch::droppedRuns()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    WatchOnThread watch(program, arguments);
    QTRY_COMPARE_WITH_TIMEOUT(watch.Drops.size(), 1, 20000);
    waitForTicks();
    watch.Stop();
    QCOMPARE(watch.Drops, QStringList{reason});
    QCOMPARE(watch.Runs, 0);
    QVERIFY(watch.Outputs.isEmpty());
    QCOMPARE(TestSupport::ChildProcessCount(), 0);
}

void TestUsbWatch::runThatDoesNotEnd_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("output kept open") << shell(QStringLiteral("exec sleep 600"));
    QTest::newRow("output closed") << shell(QStringLiteral("exec >&-; exec sleep 600"));
    QTest::newRow("output written and closed") << shell(QStringLiteral("echo /dev/ttyACM0; exec >&-; exec sleep 600"));
}

// A run that does not end is waited for without blocking the watch's thread: no tick starts another run meanwhile,
// nothing is compared, and ending the watch stops and reaps it at once.
void TestUsbWatch::runThatDoesNotEnd()
{
    QFETCH(QStringList, arguments);
    auto watch = std::make_unique<WatchOnThread>(QStringLiteral("sh"), arguments);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::ChildProcessCount(), 1, 20000);
    waitForTicks();
    QCOMPARE(TestSupport::ChildProcessCount(), 1);
    QCOMPARE(watch->Runs, 0);
    QVERIFY(watch->Outputs.isEmpty());
    QVERIFY(watch->Drops.isEmpty());

    QElapsedTimer clock;
    clock.start();
    watch.reset();
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(TestSupport::ChildProcessCount(), 0);
}

// A run ends when its process exits, with what it wrote before; a process it left behind holding the output open
// is not waited for.
void TestUsbWatch::exitEndsTheRunWhileAnotherProcessHoldsTheOutput()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pids = folder.filePath(QStringLiteral("pids"));
    {
        WatchOnThread watch(QStringLiteral("sh"),
                            shell(QStringLiteral("echo /dev/ttyACM0; sleep 600 & echo $! >> '%1'").arg(pids)));
        QTRY_VERIFY_WITH_TIMEOUT(watch.Runs >= 2, 20000);
        QCOMPARE(watch.Outputs, QStringList{QStringLiteral("/dev/ttyACM0\n")});
    }
    QFile file(pids);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> left = file.readAll().split('\n');
    QVERIFY(left.size() >= 2);
    for (const QByteArray &pid : left)
        if (!pid.isEmpty())
            ::kill(pid.toInt(), SIGKILL);
}

// The child's standard output is the pipe and its standard error /dev/null; neither end of the pipe nor the
// pidfd reaches it under another number.
void TestUsbWatch::childHoldsOnlyItsOwnDescriptors()
{
    WatchOnThread watch(QStringLiteral("sh"),
                        shell(QStringLiteral("for fd in /proc/$$/fd/*; do printf '%s ' \"${fd##*/}\"; "
                                             "readlink \"$fd\"; done")));
    QTRY_COMPARE_WITH_TIMEOUT(watch.Outputs.size(), 1, 20000);
    const QStringList lines = watch.Outputs.at(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QMap<int, QString> targets;
    for (const QString &line : lines)
        targets.insert(line.section(QLatin1Char(' '), 0, 0).toInt(), line.section(QLatin1Char(' '), 1));
    QVERIFY2(targets.value(1).contains(QRegularExpression(QStringLiteral("^pipe:\\[\\d+\\]$"))),
             qPrintable(watch.Outputs.at(0)));
    QCOMPARE(targets.value(2), QStringLiteral("/dev/null"));
    for (auto target = targets.cbegin(); target != targets.cend(); ++target) {
        if (target.key() == 1)
            continue;
        QVERIFY2(target.value() != targets.value(1), qPrintable(watch.Outputs.at(0)));
        QVERIFY2(!target.value().contains(QStringLiteral("pidfd")), qPrintable(watch.Outputs.at(0)));
    }
}

// Every run is reaped and its descriptors closed before the next one starts.
void TestUsbWatch::runsLeaveNoProcessesOrDescriptors()
{
    WatchOnThread watch(QStringLiteral("sh"), shell(QStringLiteral("echo /dev/ttyACM0")));
    QTRY_VERIFY_WITH_TIMEOUT(watch.Runs >= 6, 30000);
    watch.Stop();
    for (const int children : watch.ChildrenAtRunEnd)
        QCOMPARE(children, 0);
    QCOMPARE(watch.DescriptorsAtRunEnd.back(), watch.DescriptorsAtRunEnd.at(1));
    QCOMPARE(TestSupport::ChildProcessCount(), 0);
}

QTEST_GUILESS_MAIN(TestUsbWatch)
#include "tst_usb_watch.moc"
