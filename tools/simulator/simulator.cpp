#include "simulator.h"

#include "commands.h"
#include "fault_profile.h"
#include "output.h"
#include "protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

namespace Simulator {

namespace P = Protocol;
namespace L = Layout;

namespace {

// Keeps a journal line one line whatever an argument holds.
QString JournalField(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

void AppendJournal(const QString &folder, const QStringList &arguments)
{
    QStringList fields{JournalField(QDir::currentPath())};
    for (const QString &argument : arguments)
        fields << JournalField(argument);
    QFile journal(folder + QLatin1Char('/') + L::JournalFile);
    // One unbuffered append of the whole line, so runs that overlap never mix their lines.
    if (journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        journal.write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
}

bool EnvironmentIsSet()
{
    return qEnvironmentVariable(P::NoInteractionVariable) == P::EnvironmentValue &&
           qEnvironmentVariable(P::LineFlushVariable) == P::EnvironmentValue;
}

[[noreturn]] void NeverEnd()
{
    for (;;)
        ::pause();
}

// Leaves a helper behind that holds standard output and standard error open and never ends, as a tool may that
// starts a background process; its process id goes into the headset's helper file.
void LeaveHelper(const QString &folder)
{
    const pid_t helper = ::fork();
    if (helper == 0)
        NeverEnd();
    if (helper < 0)
        return;
    QFile helpers(folder + QLatin1Char('/') + L::HelperFile);
    if (helpers.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        helpers.write(QByteArray::number(qint64(helper)) + '\n');
}

} // namespace

int Run(const QStringList &arguments)
{
    // A reader that closed its end must not kill the run before it has done its work.
    std::signal(SIGPIPE, SIG_IGN);
    const Output errors(true);

    const QString root = qEnvironmentVariable(L::RootVariable);
    if (root.isEmpty()) {
        errors.Error(QStringLiteral("%1 is not set").arg(QLatin1String(L::RootVariable)));
        return P::ExitNoDevice;
    }
    if (arguments.size() < 2 || !arguments.at(0).startsWith(P::PortOption) || arguments.at(1) != P::Separator) {
        errors.Error(QStringLiteral("usage: kalvodiag-cli --serialport=<port> -- <command arguments...>"));
        return P::ExitBadCall;
    }
    const QString port = arguments.at(0).mid(P::PortOption.size());
    const QStringList commandLine = arguments.mid(2);

    const QString folderName = L::FolderName(port);
    const QString folder = root + QLatin1Char('/') + folderName;
    if (folderName.isEmpty() || !QFileInfo(folder).isDir()) {
        errors.Error(QStringLiteral("no device on port %1").arg(port));
        return P::ExitNoDevice;
    }
    AppendJournal(folder, commandLine);

    if (!EnvironmentIsSet()) {
        errors.Error(QStringLiteral("%1=1 and %2=1 must be set")
                         .arg(QLatin1String(P::NoInteractionVariable), QLatin1String(P::LineFlushVariable)));
        return P::ExitBadCall;
    }
    const std::optional<Command> command = Match(commandLine);
    if (!command) {
        errors.Error(QStringLiteral("unknown command: %1").arg(commandLine.join(QLatin1Char(' '))));
        return P::ExitBadCall;
    }
    FaultProfile profile;
    if (const auto problem = profile.Read(folder + QLatin1Char('/') + L::FaultFile)) {
        errors.Error(*problem);
        return P::ExitBadCall;
    }

    const Fault fault = profile.For(command->keys);
    const Output output(fault.stderrOnly);
    for (int tick = 1; tick <= fault.progressLines; ++tick)
        output.Line(P::ProgressPrefix + QStringLiteral("%1/%2").arg(tick).arg(fault.progressLines));
    // Killed in the middle of the command: it has stored nothing.
    if (fault.crashBefore)
        ::kill(::getpid(), SIGKILL);
    const int exitCode = Execute(*command, Context{folder, profile, output});

    if (fault.linger)
        LeaveHelper(folder);
    if (fault.crash)
        ::kill(::getpid(), SIGKILL);
    if (fault.hang)
        NeverEnd();
    return fault.exitCode.value_or(exitCode);
}

} // namespace Simulator
