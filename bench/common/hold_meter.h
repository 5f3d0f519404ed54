#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <time.h>

// How long the calling (UI) thread is held: a 10 ms timer on it notes the longest time between two ticks (or from the
// last tick to now), and the most CPU time the thread itself used between two ticks. On a loaded machine the first
// also holds the time the thread waited for a CPU; the second is the thread's own work only.
class HoldMeter
{
public:
    HoldMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_sinceTick.start();
        m_cpuAtTick = threadCpuNs();
        m_timer.start(10);
    }

    qint64 LongestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }
    qint64 LongestCpuMs() const { return std::max(m_longestCpuNs, threadCpuNs() - m_cpuAtTick) / 1000000; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void tick()
    {
        m_longest = std::max(m_longest, m_sinceTick.restart());
        const qint64 cpu = threadCpuNs();
        m_longestCpuNs = std::max(m_longestCpuNs, cpu - m_cpuAtTick);
        m_cpuAtTick = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    qint64 m_cpuAtTick = 0;
    qint64 m_longestCpuNs = 0;
};
