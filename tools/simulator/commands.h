#pragma once

#include "fault_profile.h"
#include "output.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Simulator {

// One command line after the separator, recognised.
struct Command
{
    enum class Kind
    {
        Ping,
        Variant,
        Version,
        ReadBack,
        ReadConfig,
        WriteConfig,
        Ok,     // prints "OK"
        OkText, // prints "OK <text>"
        Flash,
        Prompts,
        ImportDefaults
    };

    Kind kind;
    QStringList keys; // the fault-profile keys that apply
    QStringList arguments;
    QString text; // the diagnostic text, or the voice-prompt folder's name
};

// Recognises a command line of the protocol; absent for anything else.
std::optional<Command> Match(const QStringList &arguments);

// What a command works on: the headset's folder, its fault profile and the run's output.
struct Context
{
    QString folder;
    const FaultProfile &profile;
    const Output &output;
};

// Carries the command out and returns its exit code.
int Execute(const Command &command, const Context &context);

} // namespace Simulator
