#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "helper/environment.h"

using namespace VexoSrv;

namespace {

void remove_variable(const std::string& name) {
#ifdef _WIN32
    // An empty value removes a variable there.
    ::_putenv_s(name.c_str(), "");
#else
    ::unsetenv(name.c_str());
#endif
}

// Each test works on its own variable and removes it afterwards.
class Environment : public ::testing::Test {
protected:
    const std::string name = std::string("VEXO_TEST_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    void SetUp() override { remove_variable(name); }
    void TearDown() override { remove_variable(name); }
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

#ifdef _WIN32
    // Windows keeps no empty variables: an empty value removes it.
    EXPECT_TRUE(set_environment_variable(name, "", true));
    EXPECT_TRUE(set_environment_variable(name, "third", false));
    EXPECT_EQ(get_environment_variable(name), "third");
#else
    // An empty value still exists.
    EXPECT_TRUE(set_environment_variable(name, "", true));
    EXPECT_TRUE(set_environment_variable(name, "third", false));
    EXPECT_EQ(get_environment_variable(name), "");
#endif
}

// Names and values outside ASCII keep their UTF-8 text, and in the Windows
// build reach the wide-character environment as the same characters.
TEST_F(Environment, Utf8NamesAndValues) {
    const std::string value = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
    const std::string wide_name = name + "_\xce\xb1";
    EXPECT_TRUE(set_environment_variable(name, value, false));
    EXPECT_EQ(get_environment_variable(name), value);
    EXPECT_TRUE(set_environment_variable(wide_name, "x", false));
    EXPECT_EQ(get_environment_variable(wide_name), "x");
#ifdef _WIN32
    const std::wstring wide(name.begin(), name.end());
    const wchar_t* seen = ::_wgetenv(wide.c_str());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(std::wstring(seen), L"caf\u00e9 \u20ac \U0001F600");
    ::_wputenv_s((wide + L"_\u03b1").c_str(), L"");
#else
    remove_variable(wide_name);
#endif
}

TEST_F(Environment, RefusedNames) {
    EXPECT_FALSE(set_environment_variable("", "x", true));
    EXPECT_FALSE(set_environment_variable(name + "=x", "y", true));
    EXPECT_FALSE(set_environment_variable(name + "=x", "y", false));
    EXPECT_EQ(get_environment_variable(name), "");
}

TEST_F(Environment, ValuesAreCopiedWhileOthersSetThem) {
    const std::string values[] = {std::string(4096, 'a'), std::string(1, 'b'), std::string(777, 'c')};
    ASSERT_TRUE(set_environment_variable(name, values[0], true));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) set_environment_variable(name, values[(t + i) % 3], true);
        });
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
