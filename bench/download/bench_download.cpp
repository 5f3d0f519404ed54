// Downloads one address into one file with HttpClientDownloadWithProgress and prints the figures that run.sh
// compares: bytes, seconds, and the peak resident memory before and after the download.
#include "api/http_client_download_with_progress.h"
#include "api/transfer_error.h"
#include "peak_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

// Yields the process exit code: 0 once the file is written, 1 when the transfer throws a
// TransferError or StartDownload reports that the server refused.
QCoro::Task<int> run(QString url, QString destination)
{
    // Read before the download object exists, so the later peak against this one shows what the
    // download added; both are high-water marks, -1 when unreadable.
    const qint64 idleKiB = peakResidentKiB();
    HttpClientDownloadWithProgress download(url, destination);
    // Stays -1 when no progress signal arrives, and is printed as is.
    qint32 lastPercentage = -1;
    QObject::connect(&download, &HttpClientDownloadWithProgress::DownloadProgressChanged,
                     [&lastPercentage](qint32 percentage) { lastPercentage = percentage; });
    QElapsedTimer clock;
    clock.start();
    bool completed = false;
    try {
        completed = co_await download.StartDownload();
    } catch (const TransferError &error) {
        std::fprintf(stderr, "download failed: %s\n", error.what());
        co_return 1;
    }
    // Taken before Dispose, so the seconds cover the transfer alone.
    const double seconds = clock.nsecsElapsed() / 1e9;
    download.Dispose();
    if (!completed) {
        std::fprintf(stderr, "the server refused the download\n");
        co_return 1;
    }
    // Bytes come from the file on disk, not from a count kept during the transfer.
    std::printf("bytes=%lld seconds=%.3f last_percentage=%d idle_hwm_kib=%lld peak_hwm_kib=%lld\n",
                static_cast<long long>(QFileInfo(destination).size()), seconds, lastPercentage,
                static_cast<long long>(idleKiB), static_cast<long long>(peakResidentKiB()));
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_download <url> <destination file>\n");
        // Exit code 2 keeps a usage error apart from a failed download's 1.
        return 2;
    }
    int exitCode = 1;
    bool done = false;
    const auto main = [&]() -> QCoro::Task<> {
        exitCode = co_await run(arguments.at(1), arguments.at(2));
        done = true;
        QCoreApplication::quit();
    };
    const QCoro::Task<> task = main();
    // The task starts at once; if it finishes without suspending, done is already set and the
    // event loop is never entered.
    if (!done)
        app.exec();
    return exitCode;
}
