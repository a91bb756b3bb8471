/*
 * Checks that available_cpus follows the affinity mask in force, both in the thread that narrowed
 * it and in one started afterwards.
 */
#include "core/cpus.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/cpu_affinity/cpu_affinity.h"

namespace orvane::core {
namespace {

using support::NarrowedAffinity;

TEST(AvailableCpus, CountsTheAffinityMaskNotTheMachine) {
    const unsigned all = available_cpus();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::thread::hardware_concurrency());
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        // The guard lasts for one pass. The old mask has to be back when it goes, or the final
        // count would come out too low.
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
