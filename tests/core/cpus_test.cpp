#include "core/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace orvane::core {
namespace {

// The calling thread's affinity narrowed to the first `n` CPUs it may use, and restored after.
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
    bool ok() const { return ok_; }
    int allowed_before() const { return CPU_COUNT(&saved_); }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

TEST(AvailableCpus, CountsTheAffinityMaskNotTheMachine) {
    const unsigned all = available_cpus();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::thread::hardware_concurrency());
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        NarrowedAffinity narrowed(n);
        if (!narrowed.ok()) GTEST_SKIP() << "fewer than " << n << " CPUs to narrow to";
        EXPECT_EQ(available_cpus(), static_cast<unsigned>(n));
        // A thread started now inherits the mask, and so the count.
        unsigned seen = 0;
        std::thread([&] { seen = available_cpus(); }).join();
        EXPECT_EQ(seen, static_cast<unsigned>(n));
    }
    EXPECT_EQ(available_cpus(), all);
}

}  // namespace
}  // namespace orvane::core
