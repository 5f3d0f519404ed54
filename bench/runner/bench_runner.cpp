// Measures the device tool runner: the cost of one run against a bare process start, and the rate at which it
// hands output lines to a handler while the UI thread keeps serving a 10 ms timer. With the argument "no-line-end"
// it measures instead a tool that prints 100 MB without a line end, logged as a run without a handler of its own
// is: how long the UI thread is held at most, how much the peak memory grows and how much reaches the log.
#include "connection/device_connection.h"
#include "hold_meter.h"
#include "peak_memory.h"
#include "temporary_home.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using Handler = DeviceConnection::ProcessHandler;

namespace {

constexpr int Runs = 300;
constexpr int Lines = 1000000;

// The ten untimed runs come first, so one-off start costs stay out of the runner's average. The
// runner is then timed against the same program started with a plain QProcess that blocks until it
// exits.
QCoro::Task<> measureRuns()
{
    const QString program = QStringLiteral("true");
    const Handler::COMStdOutHandler ignore = [](QProcess *, const QString &, const QString &) {};
    for (int i = 0; i < 10; ++i)
        co_await Handler::RunProcessAsync(program, QStringList(), QString(), ignore);

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Runs; ++i)
        co_await Handler::RunProcessAsync(program, QStringList(), QString(), ignore);
    // Nanoseconds divided by Runs, then by 1e6, give milliseconds per run. For example, 600 ms in
    // total is 600e6 ns, and 600e6 / 300 / 1e6 = 2.0 ms.
    const double runner = double(clock.nsecsElapsed()) / Runs / 1e6;

    clock.restart();
    // The baseline blocks in waitForFinished and serves no events. Each QProcess is built and
    // destroyed inside the loop, so that cost is part of every bare run.
    for (int i = 0; i < Runs; ++i) {
        QProcess process;
        process.start(program, QStringList());
        process.waitForFinished();
    }
    const double bare = double(clock.nsecsElapsed()) / Runs / 1e6;

    // A ratio above 1 means the runner is slower than the bare start. The goal is only printed and
    // never checked.
    std::printf("run of a tool that exits at once (%d runs): RunProcessAsync %.3f ms, bare QProcess %.3f ms, "
                "ratio %.2f (goal <= 1.20)\n",
                Runs, runner, bare, runner / bare);
}

QCoro::Task<> measureLines()
{
    qint64 lines = 0;
    // A null line does not count, so only lines that actually carry text raise the total.
    const Handler::COMStdOutHandler count = [&lines](QProcess *, const QString &line, const QString &) {
        if (!line.isNull())
            ++lines;
    };

    int ticks = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    // Each tick restarts sinceTick, so longestGap ends as the longest interval between two ticks,
    // or between the start and the first tick. A gap far above 10 ms shows the UI thread was held.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
    });

    // seq prints the numbers 1 to Lines, one per line, which gives exactly Lines lines of output.
    const QStringList arguments = {QStringLiteral("1"), QString::number(Lines)};
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    timer.start(10);
    const int exitCode = co_await Handler::RunProcessAsync(QStringLiteral("seq"), arguments, QString(), count);
    // The time is taken before the timer stops. For example, 1000000 lines in 2 s gives 500000
    // lines/s, which exactly meets the goal.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    timer.stop();

    std::printf("lines handed to a handler (%lld lines, exit %d): %.0f lines/s (goal >= 500000); "
                "10 ms timer fired %d times in %.3f s, longest gap %lld ms\n",
                lines, exitCode, lines / seconds, ticks, seconds, longestGap);
}

QCoro::Task<> measureNoLineEnd()
{
    // This is a decimal 100 MB (1e8 bytes), not 100 MiB.
    constexpr qint64 Bytes = 100 * 1000 * 1000;
    Logger *const logger = Logger::GetLogger();
    // The log file's size is read before the run, so the figure printed at the end is only what
    // this run added.
    const qint64 logBefore = QFileInfo(logger->FilePath()).size();
    qint64 lines = 0;
    qint64 characters = 0;
    // The default handler runs first, so the output is logged the way a run without a handler of
    // its own would log it. Counting happens afterwards.
    const Handler::COMStdOutHandler logAndCount = [&](QProcess *sender, const QString &line, const QString &tag) {
        Handler::defaultStdoutHandler(sender, line, tag);
        if (!line.isNull()) {
            ++lines;
            characters += line.size();
        }
    };

    // peakResidentKiB reports a high-water mark, so the growth shows only how far this run pushes
    // the peak above any earlier one.
    const qint64 memoryBefore = peakResidentKiB();
    // head yields Bytes zero bytes and tr turns each one into 'a'. The tool's output is therefore
    // one line of 1e8 characters with no line end.
    const QStringList arguments = {QStringLiteral("-c"),
                                   QStringLiteral("head -c %1 /dev/zero | tr '\\0' a").arg(Bytes)};
    QElapsedTimer clock;
    clock.start();
    // The meter is built right after the clock starts and right before the run, so it covers the
    // same stretch as the timing.
    const HoldMeter meter;
    const int exitCode = co_await Handler::RunProcessAsync(QStringLiteral("sh"), arguments, QString(), logAndCount);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 hold = meter.LongestMs();
    const qint64 cpu = meter.LongestCpuMs();

    // Peak memory growth in KiB is divided by 1024 to give MiB. The log growth in bytes is divided
    // by 1024 * 1024.
    std::printf("100 MB without a line end (exit %d): %.3f s, longest UI-thread hold %lld ms (its own CPU %lld ms; "
                "goal <= 50), peak memory +%.1f MiB, %lld line(s) of %lld characters handed over, %.1f MiB logged\n",
                exitCode, seconds, hold, cpu, double(peakResidentKiB() - memoryBefore) / 1024.0, lines, characters,
                double(QFileInfo(logger->FilePath()).size() - logBefore) / (1024.0 * 1024.0));
}

// After the chosen measurements finish, quit ends the event loop, so exec in main returns.
QCoro::Task<> measure(bool noLineEnd)
{
    if (noLineEnd) {
        co_await measureNoLineEnd();
    } else {
        co_await measureRuns();
        co_await measureLines();
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    // home is declared before the application, so it outlives it and is destroyed after it.
    const TemporaryHome home;
    QCoreApplication application(argc, argv);
    Handler::SetMainThread();
    const bool noLineEnd = application.arguments().value(1) == QLatin1String("no-line-end");
    // The measurement starts from the event loop only once exec runs, because the coroutines'
    // co_await needs that loop to resume.
    QTimer::singleShot(0, [noLineEnd] { measure(noLineEnd); });
    return application.exec();
}
