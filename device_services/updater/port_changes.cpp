/*
 * Finds new and vanished ports by linear contains scans; only New is deduplicated, so a port
 * listed twice in known vanishes twice.
 */
#include "port_changes.h"

namespace Updater {

PortChanges ComparePorts(const QStringList &known, const QStringList &attached)
{
    PortChanges changes;
    for (const QString &port : attached) {
        if (!known.contains(port) && !changes.New.contains(port))
            changes.New << port;
    }
    for (const QString &port : known) {
        if (!attached.contains(port))
            changes.Vanished << port;
    }
    return changes;
}

} // namespace Updater
