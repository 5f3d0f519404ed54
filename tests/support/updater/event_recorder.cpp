#include "event_recorder.h"

namespace {

QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("<null>") : value;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

EventRecorder::EventRecorder(DeviceUpdater *updater, QObject *parent) : QObject(parent)
{
    using U = DeviceUpdater;
    // Direct connections: the start-up check emits on a pool thread, and a line must be kept in emission order.
    constexpr auto direct = Qt::DirectConnection;
    connect(
        updater, &U::UpdateUSB, this, [this] { record(QStringLiteral("UpdateUSB"), {}); }, direct);
    const auto portOnly = [this, updater](void (U::*signal)(const QString &), const QString &name) {
        connect(
            updater, signal, this, [this, name](const QString &port) { record(name, {text(port)}); }, direct);
    };
    portOnly(&U::AddDevice, QStringLiteral("AddDevice"));
    portOnly(&U::RemoveDevice, QStringLiteral("RemoveDevice"));
    portOnly(&U::SetProgressBarContinious, QStringLiteral("SetProgressBarContinious"));
    portOnly(&U::SetProgressBarSpinning, QStringLiteral("SetProgressBarSpinning"));
    portOnly(&U::SetPictureDisconnected, QStringLiteral("SetPictureDisconnected"));
    portOnly(&U::SetPictureConnected, QStringLiteral("SetPictureConnected"));
    const auto portNumber = [this, updater](void (U::*signal)(const QString &, qint32), const QString &name) {
        connect(
            updater, signal, this,
            [this, name](const QString &port, qint32 value) {
                record(name, {text(port), QString::number(value)});
            },
            direct);
    };
    portNumber(&U::SetProgressBarValue, QStringLiteral("SetProgressBarValue"));
    portNumber(&U::SetProgressBarMaxValue, QStringLiteral("SetProgressBarMaxValue"));
    const auto portFlag = [this, updater](void (U::*signal)(const QString &, bool), const QString &name) {
        connect(
            updater, signal, this,
            [this, name](const QString &port, bool value) {
                record(name, {text(port), flag(value)});
            },
            direct);
    };
    portFlag(&U::SetUpdateControlsVisible, QStringLiteral("SetUpdateControlsVisible"));
    portFlag(&U::SetUpdateControlsEnabled, QStringLiteral("SetUpdateControlsEnabled"));
    portFlag(&U::SetConfigControlsVisible, QStringLiteral("SetConfigControlsVisible"));
    portFlag(&U::SetConfigControlsEnabled, QStringLiteral("SetConfigControlsEnabled"));
    const auto portText = [this, updater](void (U::*signal)(const QString &, const QString &), const QString &name) {
        connect(
            updater, signal, this,
            [this, name](const QString &port, const QString &value) {
                record(name, {text(port), text(value)});
            },
            direct);
    };
    portText(&U::SetDeviceVersion, QStringLiteral("SetDeviceVersion"));
    portText(&U::SetAvailableVersion, QStringLiteral("SetAvailableVersion"));
    connect(
        updater, &U::SetStatusBarMessage, this,
        [this](const QString &port, U::StatusBarMessageEnum status, U::StatusBarMessageArgs args) {
            record(QStringLiteral("SetStatusBarMessage"),
                   {text(port), QString::number(static_cast<qint32>(status)), text(args.Label), text(args.Detail)});
        },
        direct);
    connect(
        updater, &U::UpdateConfigUI, this,
        [this](const QString &port, const ConfigUIState &state) {
            record(QStringLiteral("UpdateConfigUI"), {text(port), format(state)});
        },
        direct);
    connect(
        updater, &U::MessageBoxNewerSoftwareAvailable, this,
        [this](const QString &link) { record(QStringLiteral("MessageBoxNewerSoftwareAvailable"), {text(link)}); },
        direct);
    connect(
        updater, &U::MessageBoxMultipleDevices, this,
        [this] { record(QStringLiteral("MessageBoxMultipleDevices"), {}); }, direct);
    connect(
        updater, &U::MessageBoxDeviceFoundNewUpdate, this,
        [this](const QString &port, const QString &caption, const QString &prefix) {
            record(QStringLiteral("MessageBoxDeviceFoundNewUpdate"), {text(port), text(caption), text(prefix)});
        },
        direct);
    connect(
        updater, &U::MessageBoxWrongDeviceVariant, this,
        [this](const QString &message) { record(QStringLiteral("MessageBoxWrongDeviceVariant"), {text(message)}); },
        direct);
}

QStringList EventRecorder::lines() const
{
    const QMutexLocker locker(&m_lock);
    return m_lines;
}

void EventRecorder::clear()
{
    const QMutexLocker locker(&m_lock);
    m_lines.clear();
}

QStringList EventRecorder::linesOf(const QStringList &names) const
{
    QStringList found;
    for (const QString &line : lines()) {
        if (names.contains(line.section(QLatin1Char('('), 0, 0)))
            found << line;
    }
    return found;
}

QStringList EventRecorder::linesFor(const QString &port) const
{
    QStringList found;
    const QString prefix = QLatin1Char('(') + port;
    for (const QString &line : lines()) {
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const QString rest = line.mid(open);
        if (rest.startsWith(prefix + QLatin1Char(',')) || rest == prefix + QLatin1Char(')'))
            found << line;
    }
    return found;
}

QString EventRecorder::format(const ConfigUIState &state)
{
    return QStringLiteral("{%1|%2|%3|%4|%5|%6|%7|%8}")
        .arg(text(state.Name), QString::number(state.VoicePromptLanguage),
             QString::number(state.MutedNotificationIntervalIndex), QString::number(state.AutoPowerOffIntervalIndex),
             QString::number(state.LowBatteryNotificationIntervalIndex), flag(state.BTVolumePromptsActive),
             QString::number(state.DeviceType), flag(state.SpeechActivationEnabled));
}

void EventRecorder::record(const QString &name, const QStringList &arguments)
{
    const QMutexLocker locker(&m_lock);
    m_lines << name + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
}
