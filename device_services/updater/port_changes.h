#pragma once

#include <QStringList>

namespace Updater {

// How the ports attached now differ from the ports of the known devices. Ports are compared exactly (case-sensitive).
struct PortChanges
{
    // Attached but not known, in the order attached names them; a port named twice is one new port.
    QStringList New;
    // Known but not attached, in the order known names them.
    QStringList Vanished;
};

PortChanges ComparePorts(const QStringList &known, const QStringList &attached);

} // namespace Updater
