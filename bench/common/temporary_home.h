#pragma once

#include <QFile>
#include <QTemporaryDir>

// Points HOME at a folder of its own while it lives, so that what a benchmark logs never lands in the real home.
class TemporaryHome
{
public:
    TemporaryHome() { qputenv("HOME", QFile::encodeName(m_folder.path())); }

private:
    QTemporaryDir m_folder;
};
