#pragma once

#include <QString>

namespace Simulator {

// The run's output. Every line is written at once (the caller asked for line-by-line flushing); the command's
// own lines go to standard error instead when a fault says so, messages about a refused command always do.
class Output
{
public:
    explicit Output(bool stderrOnly) : m_lineFd(stderrOnly ? 2 : 1) {}

    void Line(const QString &text) const;
    void Error(const QString &text) const;

private:
    static void write(int fd, const QString &text);

    int m_lineFd;
};

} // namespace Simulator
