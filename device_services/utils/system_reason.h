#pragma once

#include <QString>

#include <cstring>

namespace Utils {

// The system's text for an errno value, e.g. "No space left on device", as the status details and log lines give it.
inline QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace Utils
