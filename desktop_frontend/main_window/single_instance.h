#pragma once

#include <QString>

namespace SingleInstance {

// The name a process is known by here: the file name of its executable, without an extension.
QString ExecutableName(const QString &executablePath);

// How many running processes of the current user run an executable of that name, this one included. Copies
// started by other users do not count, so one user's copy on a shared machine cannot stop another's.
int CountOwnProcesses(const QString &name);

} // namespace SingleInstance
