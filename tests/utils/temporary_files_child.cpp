// A stand-in for a run of the program in tests of its temporary files: it starts as the program does (removing
// what killed runs left behind), then makes the files a run holds during a settings read and an unpacked update
// through the code the program uses, prints its run folder and waits. It ends normally when its standard input
// closes; a test may kill it instead.
#include "connection/device_files.h"
#include "updater/device_updater.h"
#include "utils/temporary_folder.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <optional>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: temporary_files_child <update package>\n");
        return 2;
    }
    TemporaryFolder::RemoveLeftovers();

    const Utils::Result<QString> request = DeviceFiles::CreateTemporaryFile();
    const Utils::Result<> written = request.Success()
                                        ? DeviceFiles::WriteText(request.Data(), QStringLiteral("request"))
                                        : Utils::Result<>::Fail(request.Error());
    if (!written.Success()) {
        std::fprintf(stderr, "%s\n", qPrintable(written.Error()));
        return 1;
    }
    std::optional<Utils::Result<DeviceUpdater::UpdateInfo>> unpacked;
    const auto unpack = [&]() -> QCoro::Task<> {
        unpacked.emplace(co_await DeviceUpdater::update_Extract(QString::fromLocal8Bit(argv[1])));
    };
    const QCoro::Task<> task = unpack();
    if (!unpacked || !unpacked->Success()) {
        std::fprintf(stderr, "unpacking failed\n");
        return 1;
    }

    std::printf("%s\n", qPrintable(TemporaryFolder::RunFolder().Data()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
