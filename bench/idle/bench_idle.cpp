// The main window at rest: one simulated headset connected, the USB watch running every 500 ms. Prints the time
// from plugging the headset into the umockdev testbed to its "connected" status, and the CPU time (the window's
// own and that of the watch runs it started) and resident memory over a minute of rest.
#include "fake_usb_bed.h"
#include "main_window/view_controller.h"
#include "main_window/window_texts.h"
#include "process_status.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "text/messages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

using Common::Properties::messages;

namespace {

const QString Port = QStringLiteral("/dev/ttyACM0");
const QString Version = QStringLiteral("v1.2.1.7");
constexpr int Plugs = 5;
constexpr int IdleSeconds = 60;

// Runs the event loop until the condition holds or the time is up.
bool runUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds, user and system, of this process (RUSAGE_SELF) or of its ended children (RUSAGE_CHILDREN).
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(WindowTexts::OrganizationName());
    QCoreApplication::setApplicationName(WindowTexts::ApplicationName());

    QTemporaryDir service;
    QFile list(service.filePath(QStringLiteral("versions.txt")));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.write((Version + QStringLiteral(" file://") + service.filePath(QStringLiteral("none.zip")) + '\n').toUtf8());
    list.close();
    qputenv("ORBA_UPDATE_SERVICE_URL", QStringLiteral("file://%1").arg(list.fileName()).toUtf8());

    TestSupport::SimulatorRoot simulator;
    TestSupport::SimulatedHeadset headset = simulator.AddHeadset(Port, Version);
    headset.SetSettingsDocument(TestSupport::ReadAll(QStringLiteral(ORBA_SOURCE_DIR "/resources/demo/settings.xml")));
    // A testbed cannot take back a device it removed, so every plug gets a fresh one; dropping it unplugs.
    std::unique_ptr<FakeUsbBed> usb;

    ViewController window;
    window.show();
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("deviceTabsControl"));
    QWidget *noConnection = window.findChild<QWidget *>(QStringLiteral("noConnectionPage"));
    const QString connected =
        QString(messages::StatusConnected()).replace(QStringLiteral("%1"), messages::StatusBarDevice()).remove("%2");
    auto isConnected = [&] {
        auto *status = tabs->currentWidget()->findChild<QLabel *>(QStringLiteral("statusBarLabel"));
        return tabs->currentWidget() != noConnection && status && status->text() == connected;
    };

    std::vector<double> plugMs;
    for (int i = 0; i < Plugs; ++i) {
        usb = std::make_unique<FakeUsbBed>();
        // Let the watch settle on the empty tree first.
        runFor(1500);
        QElapsedTimer clock;
        clock.start();
        if (!usb->Add(QStringLiteral(ORBA_USB_TEST_DATA "/headset.umockdev")).isNull() || !runUntil(isConnected)) {
            std::fprintf(stderr, "the headset did not reach \"connected\"\n");
            return 1;
        }
        plugMs.push_back(clock.nsecsElapsed() / 1e6);
        if (i + 1 < Plugs) {
            usb.reset();
            if (!runUntil([&] { return tabs->currentWidget() == noConnection; })) {
                std::fprintf(stderr, "the headset's tab did not go\n");
                return 1;
            }
        }
    }
    std::sort(plugMs.begin(), plugMs.end());
    std::printf("plug-in to \"connected\": median %.0f ms, min %.0f ms, max %.0f ms (%d plugs)\n",
                plugMs[plugMs.size() / 2], plugMs.front(), plugMs.back(), Plugs);

    runFor(2000);
    const double selfBefore = cpuSeconds(RUSAGE_SELF);
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    runFor(IdleSeconds * 1000);
    const double wall = clock.nsecsElapsed() / 1e9;
    const double self = cpuSeconds(RUSAGE_SELF) - selfBefore;
    const double children = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    std::printf("idle, one headset connected, %.0f s: CPU %.3f s = %.2f %% of one core (goal < 0.5 %%)\n", wall,
                self + children, 100.0 * (self + children) / wall);
    std::printf("  the window itself %.3f s (%.2f %%), the watch runs %.3f s (%.2f %%)\n", self, 100.0 * self / wall,
                children, 100.0 * children / wall);
    std::printf("resident memory: %lld KiB\n", ProcessStatusKiB("VmRSS"));

    // The floor on this machine: what starting and reaping one do-nothing process costs, as the watch does twice a
    // second.
    constexpr int Starts = 40;
    const double floorBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (int i = 0; i < Starts; ++i) {
        QProcess process;
        process.start(QStringLiteral("true"), {});
        process.waitForFinished();
    }
    const double perStart = (cpuSeconds(RUSAGE_CHILDREN) - floorBefore) / Starts;
    std::printf("one start of a do-nothing process here: %.1f ms CPU, i.e. %.2f %% of one core at two a second\n",
                perStart * 1000, 100.0 * perStart * 2);
    return 0;
}
