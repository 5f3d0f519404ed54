#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

// The run's log: one file per program start under the user's home, plain lines without time stamps or levels.
class Logger : public QObject
{
    Q_OBJECT

public:
    // The process-wide log, made on the first call (from the UI thread, before any other thread logs).
    static Logger *GetLogger();

    // Opens (or appends to) the log file of a start at the given local time.
    explicit Logger(const QDateTime &startTime);

    // Appends the text (and the line end when asked) in one write that reaches the file before this returns,
    // then raises LogEvent with the same text on the calling thread.
    void Print(const QString &text, bool newLine = true);

    // Folder and file name of a start at the given time: ~/.local/state/kalvonixorba/orbaYYYYMMDD-HHMMSS.log
    static QString LogFolder();
    static QString LogFileName(const QDateTime &startTime);
    QString FilePath() const;

Q_SIGNALS:
    void LogEvent(const QString &text);

private:
    QMutex m_writeLock;
    QFile m_file;
};
