#include "device_updater.h"
#include "exception_text.h"

#include "api/api_connection.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <exception>

namespace {

const QString CheckFailedText = QStringLiteral("Software version check ended by an error: ");

// The program's own version as the update service writes versions: A.B.C.D behind the version prefix.
QString ownVersionText()
{
    QString version = QStringLiteral(ORBA_VERSION);
    while (version.count(QLatin1Char('.')) < 3)
        version += QStringLiteral(".0");
    return Utils::VersionPrefix + version;
}

} // namespace

void DeviceUpdater::startSoftwareCheck()
{
    // Nobody waits for the check; it must never end the program, whatever a receiver throws. The error is only
    // logged: the check has no one to report to.
    m_softwareCheck = QtConcurrent::run([this] {
        try {
            checkSoftwareVersion();
        } catch (...) {
            logger->Print(CheckFailedText + Updater::ExceptionText(std::current_exception()));
        }
    });
}

void DeviceUpdater::checkSoftwareVersion()
{
    // A pool thread has no event loop of its own: waitFor runs one while the fetches are under way.
    QCoro::waitFor(apiConnection->CheckAPI());
    const quint64 offered = QCoro::waitFor(apiConnection->GetSWVersion());
    const QString link = QCoro::waitFor(apiConnection->GetSWLink());
    const quint64 own = Utils::VersionFromString(ownVersionText());
    if (offered != Utils::InvalidVersion && offered > own)
        emit MessageBoxNewerSoftwareAvailable(link);
}
