/*
 * Checks reading and writing of environment variables: the overwrite flag, names that must be
 * refused, and reads that run while other threads write. A fixture removes the variable before and
 * after each test, so a value left in the environment cannot affect the result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "helper/environment.h"

using namespace VexoSrv;

namespace {

// Each test works on its own variable and removes it afterwards.
class Environment : public ::testing::Test {
protected:
    // Built from the running test's name, so no two tests of this fixture share a variable.
    const std::string name = std::string("VEXO_TEST_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    void SetUp() override { ::unsetenv(name.c_str()); }
    void TearDown() override { ::unsetenv(name.c_str()); }
};

}  // namespace

TEST_F(Environment, SetAndGet) {
    EXPECT_EQ(get_environment_variable(name), "");
    EXPECT_TRUE(set_environment_variable(name, "first", false));
    EXPECT_EQ(get_environment_variable(name), "first");

    // Without overwrite an existing variable keeps its value, and that counts as success.
    EXPECT_TRUE(set_environment_variable(name, "second", false));
    EXPECT_EQ(get_environment_variable(name), "first");

    EXPECT_TRUE(set_environment_variable(name, "second", true));
    EXPECT_EQ(get_environment_variable(name), "second");

    // An empty value still exists.
    EXPECT_TRUE(set_environment_variable(name, "", true));
    EXPECT_TRUE(set_environment_variable(name, "third", false));
    EXPECT_EQ(get_environment_variable(name), "");
}

TEST_F(Environment, RefusedNames) {
    EXPECT_FALSE(set_environment_variable("", "x", true));
    // "=" ends the name in an environment entry, so it cannot be part of one. The last check shows
    // that the text before it was not set either.
    EXPECT_FALSE(set_environment_variable(name + "=x", "y", true));
    EXPECT_FALSE(set_environment_variable(name + "=x", "y", false));
    EXPECT_EQ(get_environment_variable(name), "");
}

TEST_F(Environment, ValuesAreCopiedWhileOthersSetThem) {
    // Each value repeats one letter at its own length, so a mixed or cut-off read matches none of
    // them.
    const std::string values[] = {std::string(4096, 'a'), std::string(1, 'b'), std::string(777, 'c')};
    ASSERT_TRUE(set_environment_variable(name, values[0], true));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) set_environment_variable(name, values[(t + i) % 3], true);
        });
    // One counter per reader, so the threads share none and the result is checked after joining.
    std::vector<int> torn(3, 0);
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string value = get_environment_variable(name);
                if (value != values[0] && value != values[1] && value != values[2]) ++torn[t];
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn, std::vector<int>(3, 0));
}
