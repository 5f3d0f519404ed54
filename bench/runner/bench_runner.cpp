// Measures the device tool runner: the cost of one run against a bare process start, and the rate at which it
// hands output lines to a handler while the UI thread keeps serving a 10 ms timer.
#include "connection/device_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using Handler = DeviceConnection::ProcessHandler;

namespace {

constexpr int Runs = 300;
constexpr int Lines = 1000000;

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
    const double runner = double(clock.nsecsElapsed()) / Runs / 1e6;

    clock.restart();
    for (int i = 0; i < Runs; ++i) {
        QProcess process;
        process.start(program, QStringList());
        process.waitForFinished();
    }
    const double bare = double(clock.nsecsElapsed()) / Runs / 1e6;

    std::printf("run of a tool that exits at once (%d runs): RunProcessAsync %.3f ms, bare QProcess %.3f ms, "
                "ratio %.2f (goal <= 1.20)\n",
                Runs, runner, bare, runner / bare);
}

QCoro::Task<> measureLines()
{
    qint64 lines = 0;
    const Handler::COMStdOutHandler count = [&lines](QProcess *, const QString &line, const QString &) {
        if (!line.isNull())
            ++lines;
    };

    int ticks = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
    });

    const QStringList arguments = {QStringLiteral("1"), QString::number(Lines)};
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    timer.start(10);
    const int exitCode = co_await Handler::RunProcessAsync(QStringLiteral("seq"), arguments, QString(), count);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    timer.stop();

    std::printf("lines handed to a handler (%lld lines, exit %d): %.0f lines/s (goal >= 500000); "
                "10 ms timer fired %d times in %.3f s, longest gap %lld ms\n",
                lines, exitCode, lines / seconds, ticks, seconds, longestGap);
}

QCoro::Task<> measure()
{
    co_await measureRuns();
    co_await measureLines();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Handler::SetMainThread();
    QTimer::singleShot(0, [] { measure(); });
    return application.exec();
}
