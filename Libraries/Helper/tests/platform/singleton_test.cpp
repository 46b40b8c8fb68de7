/*
 * Checks how the singleton creates its object on first use: a throwing constructor is tried again
 * by the next call, and threads racing for the first use share one object.
 */
#include "helper/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct FailsOnce {
    static std::atomic<int> attempts;
    FailsOnce() {
        // Counts before throwing, so attempt 1 fails and attempt 2 succeeds.
        if (++attempts == 1) throw std::runtime_error("first creation fails");
    }
};
std::atomic<int> FailsOnce::attempts{0};

TEST(Singleton, FailedCreationIsRetriedByTheNextGet) {
    EXPECT_THROW(VexoSrv::Singleton<FailsOnce>::get(), std::runtime_error);
    FailsOnce& first = VexoSrv::Singleton<FailsOnce>::get();
    EXPECT_EQ(&VexoSrv::Singleton<FailsOnce>::get(), &first);
    EXPECT_EQ(FailsOnce::attempts.load(), 2);
}

struct Counted {
    static std::atomic<int> constructed;
    Counted() { ++constructed; }
};
std::atomic<int> Counted::constructed{0};

TEST(Singleton, ConcurrentFirstUseCreatesOneInstance) {
    // Each thread writes only its own element, so no lock is needed; joining makes the writes
    // visible here.
    std::vector<const Counted*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &VexoSrv::Singleton<Counted>::get(); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(Counted::constructed.load(), 1);
    for (const Counted* instance : seen) EXPECT_EQ(instance, seen[0]);
}

}  // namespace
