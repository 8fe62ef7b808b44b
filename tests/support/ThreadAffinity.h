#pragma once

#include <sched.h>

namespace olvo::test {

// Confines the calling thread to some of the processors it may run on (as
// `taskset` confines a process) while it lives, then gives back the set it
// had.
class ConfinedThread {
public:
    // To the first `count` processors of the thread's set; fewer when the
    // set holds fewer (see processors()).
    explicit ConfinedThread(int count)
    {
        CPU_ZERO(&m_saved);
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t confined;
        CPU_ZERO(&confined);
        for (int cpu = 0; cpu < CPU_SETSIZE && m_processors < count; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &confined);
                ++m_processors;
            }
        }
        m_confined = sched_setaffinity(0, sizeof confined, &confined) == 0;
    }
    ~ConfinedThread() { sched_setaffinity(0, sizeof m_saved, &m_saved); }

    ConfinedThread(const ConfinedThread&) = delete;
    ConfinedThread& operator=(const ConfinedThread&) = delete;

    // Whether the thread is confined, and to how many processors.
    bool confined() const { return m_confined; }
    int processors() const { return m_processors; }

private:
    cpu_set_t m_saved;
    int m_processors = 0;
    bool m_confined = false;
};

} // namespace olvo::test
