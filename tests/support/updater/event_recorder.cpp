/*
 * Turns each listed DeviceUpdater signal into one text line. The constructor connects every signal
 * through listen, whose lambda builds the line with Line and stores it with record under the
 * mutex. The readers take a copy under the same lock, and linesOf and linesFor filter that copy by
 * event name or by first argument. The argumentText overloads choose the text form for each
 * argument type.
 */
#include "event_recorder.h"

namespace {

QString text(const QString &value)
{
    // A null text prints as <null> and an empty one as nothing, so the two stay distinct in a
    // line.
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
    listen(updater, &U::UpdateUSB);
    listen(updater, &U::AddDevice);
    listen(updater, &U::RemoveDevice);
    listen(updater, &U::SetProgressBarContinious);
    listen(updater, &U::SetProgressBarSpinning);
    listen(updater, &U::SetProgressBarValue);
    listen(updater, &U::SetProgressBarMaxValue);
    listen(updater, &U::SetStatusBarMessage);
    listen(updater, &U::SetPictureDisconnected);
    listen(updater, &U::SetPictureConnected);
    listen(updater, &U::SetUpdateControlsVisible);
    listen(updater, &U::SetUpdateControlsEnabled);
    listen(updater, &U::SetConfigControlsVisible);
    listen(updater, &U::SetConfigControlsEnabled);
    listen(updater, &U::SetDeviceVersion);
    listen(updater, &U::SetAvailableVersion);
    listen(updater, &U::UpdateConfigUI);
    listen(updater, &U::MessageBoxNewerSoftwareAvailable);
    listen(updater, &U::MessageBoxMultipleDevices);
    listen(updater, &U::MessageBoxDeviceFoundNewUpdate);
    listen(updater, &U::MessageBoxWrongDeviceVariant);
}

QStringList EventRecorder::lines() const
{
    // Returning a copy under the lock lets callers iterate while another thread keeps emitting.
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
        // The event name is the text before the first '('. For example, "AddDevice(ttyUSB0, true)"
        // gives "AddDevice".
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
        // The port must be followed by ',' or by ')' ending the line. This keeps port "ttyUSB1"
        // from matching "AddDevice(ttyUSB10, …)".
        if (rest.startsWith(prefix + QLatin1Char(',')) || rest == prefix + QLatin1Char(')'))
            found << line;
    }
    return found;
}

QString EventRecorder::SettingsText(const ConfigUIState &state)
{
    // The fields come in a fixed order and are separated by '|'. The name passes through text so
    // that null shows as <null>, and the booleans show as true or false.
    return QStringLiteral("{%1|%2|%3|%4|%5|%6|%7|%8}")
        .arg(text(state.Name), QString::number(state.VoicePromptLanguage),
             QString::number(state.MutedNotificationIntervalIndex), QString::number(state.AutoPowerOffIntervalIndex),
             QString::number(state.LowBatteryNotificationIntervalIndex), flag(state.BTVolumePromptsActive),
             QString::number(state.DeviceType), flag(state.SpeechActivationEnabled));
}

QString EventRecorder::argumentText(const QString &value)
{
    return text(value);
}

QString EventRecorder::argumentText(qint32 value)
{
    return QString::number(value);
}

QString EventRecorder::argumentText(bool value)
{
    return flag(value);
}

QString EventRecorder::argumentText(DeviceUpdater::StatusBarMessageEnum status)
{
    // The status shows as its integer value.
    return QString::number(static_cast<qint32>(status));
}

QString EventRecorder::argumentText(const DeviceUpdater::StatusBarMessageArgs &args)
{
    // Label and detail share one argument slot, so a single argument appears as two
    // comma-separated texts.
    return text(args.Label) + QStringLiteral(", ") + text(args.Detail);
}

QString EventRecorder::argumentText(const ConfigUIState &state)
{
    return SettingsText(state);
}

void EventRecorder::record(const QString &line)
{
    const QMutexLocker locker(&m_lock);
    m_lines << line;
}
