#pragma once

#include <QStringList>

namespace Simulator {

// Runs one device-tool command line (the arguments after the program name) against the simulated headsets and
// returns the exit code.
int Run(const QStringList &arguments);

} // namespace Simulator
