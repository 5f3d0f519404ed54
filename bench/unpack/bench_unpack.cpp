// Unpacks one update package with DeviceUpdater::update_Extract and prints the figures that run.sh compares:
// seconds, the extraction root, and the peak resident memory before and after the unpacking. The root is moved to
// the given place afterwards: the run's temporary folder goes when the program ends.
#include "peak_memory.h"
#include "updater/device_updater.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_unpack <package> <where the unpacked tree goes>\n");
        return 2;
    }
    // The log is part of the program's idle state, not of the unpacking.
    Logger::GetLogger();
    const qint64 idleKiB = peakResidentKiB();
    QElapsedTimer clock;
    clock.start();
    // The unpacking has no waiting point: the task has ended when it returns.
    std::optional<Utils::Result<DeviceUpdater::UpdateInfo>> result;
    const auto unpack = [&]() -> QCoro::Task<> {
        result.emplace(co_await DeviceUpdater::update_Extract(arguments.at(1)));
    };
    const QCoro::Task<> task = unpack();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!result || !result->Success()) {
        std::fprintf(stderr, "unpacking failed: %s\n", result ? qPrintable(result->Error()) : "not finished");
        return 1;
    }
    const qint64 peakKiB = peakResidentKiB();
    if (!QDir().rename(result->Data().TempFolder, arguments.at(2))) {
        std::fprintf(stderr, "cannot move %s to %s\n", qPrintable(result->Data().TempFolder),
                     qPrintable(arguments.at(2)));
        return 1;
    }
    std::printf("seconds=%.3f idle_hwm_kib=%lld peak_hwm_kib=%lld root=%s\n", seconds, static_cast<long long>(idleKiB),
                static_cast<long long>(peakKiB), qPrintable(arguments.at(2)));
    return 0;
}
