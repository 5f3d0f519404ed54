#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a quiet process (no log file, an application object for the tasks) and
// property checks that abort, so libFuzzer keeps the input as a crash.
namespace FuzzSupport {

// Once per process; every target gets it as its LLVMFuzzerInitialize.
void Initialize(int *argc, char ***argv);

// A file of the fuzz process's own, rewritten for every input.
QString WriteInputFile(const QByteArray &bytes, const QString &name);

[[noreturn]] void Violated(const char *property, const QString &detail);

} // namespace FuzzSupport

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            FuzzSupport::Violated(#condition, detail);                                                                 \
    } while (false)
