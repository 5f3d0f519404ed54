#pragma once

#include "updater/device_updater.h"

#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <type_traits>

// Listens to every signal of a DeviceUpdater and keeps one line per emission, "Name(arg, arg, …)", so a test can
// compare a whole sequence with a table. Null texts show as <null>, so absent and empty stay apart.
class EventRecorder : public QObject
{
    Q_OBJECT
public:
    explicit EventRecorder(DeviceUpdater *updater, QObject *parent = nullptr);

    QStringList lines() const;
    // The lines whose event name is one of the given names, in order.
    QStringList linesOf(const QStringList &names) const;
    // The lines that carry the port as their first argument, in order.
    QStringList linesFor(const QString &port) const;
    void clear();

    // A page record as its lines show it: "{name|language|muted|power-off|battery|prompts|type|speech}".
    static QString SettingsText(const ConfigUIState &state);

    // The name the updater declares the event under, which begins each of its lines.
    template <typename... Args> static QString Name(void (DeviceUpdater::*event)(Args...))
    {
        return QString::fromLatin1(QMetaMethod::fromSignal(event).name());
    }

    // The line that an emission of the event with these arguments leaves.
    template <typename... Args>
    static QString Line(void (DeviceUpdater::*event)(Args...),
                        const std::type_identity_t<std::decay_t<Args>> &...arguments)
    {
        const QStringList texts{argumentText(arguments)...};
        return Name(event) + QLatin1Char('(') + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

private:
    template <typename... Args> void listen(DeviceUpdater *updater, void (DeviceUpdater::*event)(Args...))
    {
        // Direct connections: the start-up check emits on a pool thread, and a line must be kept in emission order.
        connect(
            updater, event, this, [this, event](Args... arguments) { record(Line(event, arguments...)); },
            Qt::DirectConnection);
    }

    static QString argumentText(const QString &value);
    static QString argumentText(qint32 value);
    static QString argumentText(bool value);
    static QString argumentText(DeviceUpdater::StatusBarMessageEnum status);
    static QString argumentText(const DeviceUpdater::StatusBarMessageArgs &args);
    static QString argumentText(const ConfigUIState &state);

    void record(const QString &line);

    // The start-up check emits on a pool thread.
    mutable QMutex m_lock;
    QStringList m_lines;
};
