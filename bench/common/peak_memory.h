#pragma once

#include "process_status.h"

// Peak resident set size of this process so far, in KiB; -1 when it cannot be read.
inline qint64 peakResidentKiB()
{
    return ProcessStatusKiB("VmHWM");
}
