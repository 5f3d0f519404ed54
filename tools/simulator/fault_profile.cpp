/*
 * Parses a headset's fault profile into three optional lists of replacement lines, one settings
 * fault and an ordered list of keyed rules, then folds the rules that match a run's keys into one
 * Fault. Read must run first; For and the accessors only see what it stored. A line that is not
 * understood ends the read with a message, and whatever was read before that line stays stored.
 */
#include "fault_profile.h"

#include <QFile>
#include <QRegularExpression>

namespace Simulator {

namespace {

// Takes the text of a "<word> <text>" rule; the text stands as written, it may be empty.
bool LinesRule(const QString &line, const QString &word, std::optional<QStringList> &lines)
{
    // The word must be the whole line or be followed by a space, so "variant-linesX" is rejected;
    // a bare "variant-lines" matches and adds an empty line, because mid past the end gives an
    // empty string.
    if (!line.startsWith(word) || (line.size() > word.size() && line.at(word.size()) != QLatin1Char(' ')))
        return false;
    // The first matching rule creates the list, and each further one appends to it: two
    // "version-lines" rules give two lines in the order written.
    if (!lines)
        lines = QStringList();
    lines->append(line.mid(word.size() + 1));
    return true;
}

} // namespace

std::optional<QString> FaultProfile::Read(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the fault profile %1: %2").arg(path, file.errorString());

    // Splits on '\n' only, so a '\r' stays in the text of a lines rule but is trimmed away for
    // every other rule; the error message counts lines from 1.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString &line = lines.at(number);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // The untrimmed line is passed so that the text keeps its spaces; an indented lines rule
        // therefore does not match here and falls through to readRule, which rejects it.
        if (LinesRule(line, QStringLiteral("variant-lines"), m_variantLines) ||
            LinesRule(line, QStringLiteral("version-lines"), m_versionLines) ||
            LinesRule(line, QStringLiteral("readback-lines"), m_readBackLines))
            continue;
        if (trimmed == QLatin1String("settings missing")) {
            m_settings = SettingsFault::Missing;
            continue;
        }
        if (trimmed == QLatin1String("settings malformed")) {
            m_settings = SettingsFault::Malformed;
            continue;
        }
        if (!readRule(trimmed))
            return QStringLiteral("fault profile %1, line %2 not understood: %3").arg(path).arg(number + 1).arg(line);
    }
    return std::nullopt;
}

bool FaultProfile::readRule(const QString &line)
{
    // Keys may hold spaces, so the rule word is found from the end of the line.
    QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
    // A rule needs at least a key and a word, as in "flash hang".
    if (words.size() < 2)
        return false;
    Rule rule;
    const QString last = words.takeLast();
    if (last == QLatin1String("stderr-only") || last == QLatin1String("hang") || last == QLatin1String("crash") ||
        last == QLatin1String("crash-before") || last == QLatin1String("linger")) {
        rule.word = last;
    } else {
        // A numbered rule needs a key, a word and a number: "flash exit 7" gives number 7, word
        // "exit" and key "flash". Exit codes must be 0 to 255 and progress counts non-negative;
        // any other word, or a number that does not parse, rejects the line.
        if (words.size() < 2)
            return false;
        rule.word = words.takeLast();
        bool ok = false;
        rule.number = last.toInt(&ok);
        const bool exitCode = rule.word == QLatin1String("exit") && rule.number >= 0 && rule.number <= 255;
        const bool progress = rule.word == QLatin1String("progress") && rule.number >= 0;
        if (!ok || !(exitCode || progress))
            return false;
    }
    // Rejoining with single spaces collapses runs of whitespace inside a key, so "read  cfg exit
    // 1" gets the key "read cfg".
    rule.key = words.join(QLatin1Char(' '));
    m_rules.append(rule);
    return true;
}

Fault FaultProfile::For(const QStringList &keys) const
{
    Fault fault;
    for (const Rule &rule : m_rules) {
        if (!keys.contains(rule.key))
            continue;
        // Later matches overwrite exitCode and progressLines, while a flag once set stays set;
        // only "crash" reaches the final else, since readRule admits no other word.
        if (rule.word == QLatin1String("exit"))
            fault.exitCode = rule.number;
        else if (rule.word == QLatin1String("progress"))
            fault.progressLines = rule.number;
        else if (rule.word == QLatin1String("stderr-only"))
            fault.stderrOnly = true;
        else if (rule.word == QLatin1String("hang"))
            fault.hang = true;
        else if (rule.word == QLatin1String("crash-before"))
            fault.crashBefore = true;
        else if (rule.word == QLatin1String("linger"))
            fault.linger = true;
        else
            fault.crash = true;
    }
    return fault;
}

} // namespace Simulator
