#pragma once
// The calling thread's CPU affinity narrowed for a test, and put back when it ends, however it ends.

#include <sched.h>

namespace orvane::support {

// Narrows the calling thread to the first `n` CPUs it may use; restores the mask it had on leaving.
class NarrowedAffinity {
public:
    explicit NarrowedAffinity(int n) {
        CPU_ZERO(&saved_);
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        if (!ok_) return;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrow);
                ++taken;
            }
        ok_ = taken == n && sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    NarrowedAffinity(const NarrowedAffinity&) = delete;
    NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;

    // Whether the thread runs on exactly `n` CPUs now (false where it had fewer to narrow to).
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

}  // namespace orvane::support
