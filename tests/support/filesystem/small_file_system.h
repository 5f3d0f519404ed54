#pragma once

#include <QString>
#include <QtGlobal>

namespace TestSupport {

// A file system of a few hundred KiB that a test fills up to meet a real "No space left on device": a tmpfs
// mounted in a mount namespace of the test process's own (entered as root, or through a user namespace of its
// own otherwise), so no other process sees it and it goes with the process.
namespace SmallFileSystem {

// Enters the namespace and mounts the file system. Call it from the test class's static initMain(), which runs
// before the application object exists: entering a namespace needs a process of a single thread.
void Mount();

// The mounted folder, or empty when this system allowed no mount (WhyMissing says why).
QString Path();
QString WhyMissing();

// Fills the file system until no more than about the given bytes stay free; Empty() takes everything away.
bool FillLeaving(qint64 bytes);
void Empty();

// Adds the rows of the system temporary folders that cannot serve to a table with the columns "kind" and "reason":
// a plain file ("file"), a missing folder ("missing") and a full file system ("full"). A reason is what follows an
// operation's own text; "<folder>" in it stands for the folder that TMPDIR names.
void AddUnusableTemporaryFolderRows();

} // namespace SmallFileSystem

} // namespace TestSupport
