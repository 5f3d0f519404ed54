#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Simulator {

// What the fault rules say about one run.
struct Fault
{
    std::optional<int> exitCode;
    int progressLines = 0;
    bool stderrOnly = false;
    bool hang = false;
    bool crash = false;
    bool crashBefore = false;
    bool linger = false;
};

// A headset's fault profile: one rule per line, "<key> exit <code>", "<key> stderr-only", "<key> progress <N>",
// "<key> hang", "<key> crash", "<key> crash-before", "<key> linger", "variant-lines <text>", "version-lines <text>",
// "readback-lines <text>", "settings missing" and "settings malformed". Empty lines and lines starting with '#' are
// skipped.
class FaultProfile
{
public:
    enum class SettingsFault
    {
        None,
        Missing,
        Malformed
    };

    // Reads the profile file; a missing file is an empty profile. Returns what is wrong with a rule that cannot
    // be read, so that a mistyped profile never passes unnoticed.
    std::optional<QString> Read(const QString &path);

    // The rules for a run known by any of these keys, applied in the order written (the last one wins).
    Fault For(const QStringList &keys) const;

    // Lines that replace the command's own variant, version or read-back version line; absent when no rule
    // gives any.
    const std::optional<QStringList> &VariantLines() const { return m_variantLines; }
    const std::optional<QStringList> &VersionLines() const { return m_versionLines; }
    const std::optional<QStringList> &ReadBackLines() const { return m_readBackLines; }
    SettingsFault Settings() const { return m_settings; }

private:
    struct Rule
    {
        QString key;
        QString word;
        int number = 0;
    };

    bool readRule(const QString &line);

    QList<Rule> m_rules;
    std::optional<QStringList> m_variantLines;
    std::optional<QStringList> m_versionLines;
    std::optional<QStringList> m_readBackLines;
    SettingsFault m_settings = SettingsFault::None;
};

} // namespace Simulator
