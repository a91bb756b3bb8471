#include "core/lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvane::core;

TEST(NamedMutex, GuardsItsValueAcrossThreads) {
    NamedMutex<int> counter("counter lock", 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) ++*counter.lock();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(*counter.lock(), 40000);
}

TEST(NamedMutex, ExceptionWhileHeldPoisonsAndCheckedLockFailsWithName) {
    NamedMutex<std::vector<int>> m("table cache");
    try {
        auto g = m.lock();
        g->push_back(1);
        throw std::runtime_error("half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.poisoned());
    auto r = m.lock_checked();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "table cache");
}

TEST(NamedMutex, NormalReleaseDoesNotPoisonEvenDuringAnotherUnwind) {
    NamedMutex<int> m("plan lock", 1);
    struct Probe {
        NamedMutex<int>* m;
        // Taken and released inside a destructor that runs during unwinding: not a fault of this lock.
        ~Probe() { *m->lock() = 2; }
    };
    try {
        Probe p{&m};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(m.poisoned());
    EXPECT_EQ(*m.lock(), 2);
}

TEST(NamedRwLock, OnlyWriterUnwindPoisons) {
    NamedRwLock<int> l("runs lock", 5);
    try {
        auto r = l.read();
        throw std::runtime_error("reader");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(l.poisoned());
    try {
        auto w = l.write();
        *w = 6;
        throw std::runtime_error("writer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(l.poisoned());
    EXPECT_EQ(l.read_checked().error().to_string(), "runs lock");
}

TEST(NamedLockDeathTest, TakingPoisonedLockEndsProcessWithName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NamedRwLock<int> l("catalogue lock", 0);
            try {
                auto w = l.write();
                throw std::runtime_error("x");
            } catch (const std::runtime_error&) {
            }
            (void)*l.read();
        },
        "catalogue lock");
}
