#include "logger.h"

#include "result.h"

#include <QDir>
#include <QMutexLocker>

Logger *Logger::GetLogger()
{
    static Logger *const logger = new Logger(QDateTime::currentDateTime());
    return logger;
}

Logger::Logger(const QDateTime &startTime)
{
    const QString folder = LogFolder();
    // A log that cannot be opened must not stop the program: Print then only raises LogEvent.
    if (QDir().mkpath(folder)) {
        m_file.setFileName(QDir(folder).filePath(LogFileName(startTime)));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            m_file.setFileName(QString());
    }
}

QString Logger::LogFolder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".local/state/kalvonixorba"));
}

QString Logger::LogFileName(const QDateTime &startTime)
{
    return QStringLiteral("orba") + startTime.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".log");
}

QString Logger::FilePath() const
{
    return m_file.fileName();
}

void Logger::Print(const QString &text, bool newLine)
{
    const QString line = newLine ? text + Utils::LineEnd : text;
    {
        const QByteArray bytes = line.toUtf8();
        QMutexLocker lock(&m_writeLock);
        if (m_file.isOpen()) {
            // Unbuffered, so one write call per entry reaches the file whole before the next one starts.
            qint64 written = 0;
            while (written < bytes.size()) {
                const qint64 n = m_file.write(bytes.constData() + written, bytes.size() - written);
                if (n <= 0)
                    break;
                written += n;
            }
        }
    }
    Q_EMIT LogEvent(line);
}
