#pragma once

#include <QObject>
#include <QString>

class Logger;

// Brings every logged text to the thread this object lives on: a text logged on another thread is handed over
// and the logging thread waits until it has been delivered, so the console holds it before the logging call returns.
class LogFeed : public QObject
{
    Q_OBJECT
public:
    explicit LogFeed(Logger *logger, QObject *parent = nullptr);

Q_SIGNALS:
    void TextLogged(const QString &text);
};
