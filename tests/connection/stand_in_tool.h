#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

// Puts a shell script under the device tool's file name first on PATH for as long as it lives, for the few cases
// that need a tool doing what no device would (the previous PATH comes back afterwards).
class StandInTool
{
public:
    explicit StandInTool(const QByteArray &script) : m_previousPath(qgetenv("PATH"))
    {
        QFile file(m_folder.filePath(QStringLiteral("kalvodiag-cli")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n" + script + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_previousPath);
    }
    ~StandInTool() { qputenv("PATH", m_previousPath); }

    StandInTool(const StandInTool &) = delete;
    StandInTool &operator=(const StandInTool &) = delete;

    QString Folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    const QByteArray m_previousPath;
};
