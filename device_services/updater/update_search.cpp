// Search for newer firmware and download it, for one device page.
#include "device_updater.h"
#include "exception_text.h"

#include "api/api_connection.h"
#include "text/messages.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QScopeGuard>

#include <exception>
#include <optional>

namespace {

const QString NoNewerUpdateText = QStringLiteral("No newer update.");
const QString DownloadFailedText = QStringLiteral("Could not get the new firmware: ");
const QString SearchErrorText = QStringLiteral("The update search ended with an error: ");

} // namespace

QCoro::Task<Utils::Result<QString>> DeviceUpdater::searchForNewUpdate_main(QString port)
{
    emit SetProgressBarSpinning(port);
    emitStatus(port, StatusBarMessageEnum::SearchUpdates);

    co_await apiConnection->CheckAPI();
    const Utils::Result<quint64> downloaded = co_await apiConnection->GetDonwloadedVersion();
    if (downloaded.Success()) {
        const quint64 offered = co_await apiConnection->GetFWVersion();
        if (downloaded.Data() >= offered) {
            emitBarReset(port);
            emitStatus(port, StatusBarMessageEnum::NoUpdates);
            logger->Print(NoNewerUpdateText);
        }
    }

    const quint64 offered = co_await apiConnection->GetFWVersion();
    emit SetAvailableVersion(port, Utils::VersionToString(offered));
    emitBarReset(port);
    emit SetProgressBarMaxValue(port, 100);
    emitStatus(port, StatusBarMessageEnum::DownloadUpdate);

    std::optional<Utils::Result<QString>> latest;
    {
        // Bound to this port: a search for another device reports its own percentages under its own label.
        const QMetaObject::Connection filter = connect(apiConnection, &APIConnection::DownloadProgressChanged, this,
                                                       [this, port](const QString &label, qint32 percent) {
                                                           if (label == port)
                                                               emit SetProgressBarValue(port, percent);
                                                       });
        const auto unsubscribe = qScopeGuard([&filter] { disconnect(filter); });
        // A fetch that breaks down (no link, no connection, no answer in time, a transfer broken off, a local
        // source missing) fails like a refused one.
        try {
            latest = co_await apiConnection->GetLatestUpdate(port);
        } catch (...) {
            latest = Utils::Result<QString>::Fail(Updater::ExceptionText(std::current_exception()));
        }
    }

    if (!latest->Success()) {
        logger->Print(latest->Error());
        emitBarReset(port);
        emitStatus(port, StatusBarMessageEnum::DownloadUpdateFailed);
        co_return Utils::Result<QString>::Fail(DownloadFailedText + latest->Error());
    }
    emitStatus(port, StatusBarMessageEnum::DownloadUpdateComplete);
    co_return Utils::Result<QString>::Ok(latest->Data());
}

QCoro::Task<> DeviceUpdater::SearchForNewUpdate(QString port)
{
    // Nobody waits for the command: an error that ends it is logged and shown here.
    std::exception_ptr error;
    try {
        const Utils::Result<QString> search = co_await searchForNewUpdate_main(port);
        if (!search.Success()) {
            logger->Print(search.Error());
            co_return;
        }
        const quint64 offered = co_await apiConnection->GetFWVersion();
        const std::shared_ptr<Device> device = getDeviceByComPort(port);
        if (device && device->Version < offered)
            emit MessageBoxDeviceFoundNewUpdate(port, Common::Properties::messages::SearchForUpdate(),
                                                QStringLiteral(""));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        showCommandError(port, SearchErrorText, error, StatusBarMessageEnum::DownloadUpdateFailed);
}
