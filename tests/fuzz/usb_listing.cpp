// Any bytes as a USB listing: reading them into a property list and searching it for accepted ports must end
// cleanly (a failure or a port list), never crash, hang or grow without bound, however deeply the input nests.

#include "registry_search.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto ports =
        RegistrySearch::FindPorts(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (ports.Success())
        for (const QString &port : ports.Data())
            if (port.isNull())
                __builtin_trap();
    return 0;
}
