#pragma once

#include "utils/result.h"

#include <QString>

// Where the program's temporary files go: one owner-only folder per run, "orba-run-<process id>-XXXXXX", under the
// system's temporary folder. Every temporary file and folder of the run (settings files, downloads, unpacked
// updates) is made inside it, so none lies where another user could plant or swap a name, and the run folder is
// removed with everything in it when the program ends. A run that does not end normally leaves its folder behind
// for the next start to remove.
namespace TemporaryFolder {

// The system's temporary folder as configured, whether it is usable or not: $TMPDIR when set and not empty, else
// /tmp; made absolute, never resolved.
QString SystemFolder();

// This run's folder in the system's folder. Made on first use there, and again when it has vanished; a run whose
// system folder changes keeps one folder in each, and removes them all at its end. Fails with a message that
// names the system's folder and gives the system's reason.
Utils::Result<QString> RunFolder();

// A new, empty file of this run, made exclusively (never an existing name, never through a link) from the name
// template, whose XXXXXX is replaced; its path.
Utils::Result<QString> CreateFile(const QString &nameTemplate);

// A new, empty owner-only folder of this run, made from the name template like CreateFile; its path.
Utils::Result<QString> CreateFolder(const QString &nameTemplate);

// Removes what earlier runs of this user left behind: folders in the system's folder named like a run folder,
// owned by this user (links are not folders and stay), whose process no longer exists. Each removal, and each that
// fails, is logged.
void RemoveLeftovers();

} // namespace TemporaryFolder
