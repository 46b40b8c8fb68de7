// Store loops against hosts that misbehave: an answer missing from the
// group, a read that throws, the same read error again and again.

#include <stdexcept>

#include "end_to_end_fixture.h"

using namespace EndToEnd;

namespace {

// Answers every command group but leaves out the command of one symbol.
class ForgetfulHost : public VexoHost::ScenarioHost {
public:
    VexoSrv::ErrorValue execute_command_group(const VexoSrv::Context& context, VexoSrv::CommandGroup& group) override
    {
        const VexoSrv::ErrorValue result = ScenarioHost::execute_command_group(context, group);
        VexoSrv::CommandGroup answered(group.domain());
        for (VexoSrv::Command& command : group) {
            if (std::string(command.name()) != forgotten) {
                answered.add(command);
            }
        }
        group = answered;
        return result;
    }
    const std::string forgotten = "Forgotten";
};

// Answers every command, in the reverse order of the group.
class ReversingHost : public VexoHost::ScenarioHost {
public:
    VexoSrv::ErrorValue execute_command_group(const VexoSrv::Context& context, VexoSrv::CommandGroup& group) override
    {
        const VexoSrv::ErrorValue result = ScenarioHost::execute_command_group(context, group);
        VexoSrv::CommandGroup answered(group.domain());
        for (size_t i = group.size(); i > 0; --i) {
            answered.add(group[i - 1]);
        }
        group = answered;
        return result;
    }
};

class ForgetfulRun : public PluginRun {
protected:
    void TearDown() override
    {
        if (started && !forgetful.is_shut_down()) {
            forgetful.shutdown();
        }
        forgetful.unload();
    }
    ForgetfulHost forgetful;
};

const std::string values_of = "SELECT COUNT(*) FROM record JOIN value ON value.id = record.valueid "
                              "JOIN symboldata ON symboldata.rowid = record.symbolid "
                              "WHERE record.filter = 0 AND symboldata.symbol = ";

} // namespace

TEST_F(ForgetfulRun, ASymbolMissingFromTheAnswerIsAReadErrorNotAnotherSymbolsValue)
{
    VexoTestHost::fail_test_on_violation(forgetful);
    forgetful.config().set(domain, "", configuration);
    ASSERT_EQ(forgetful.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(forgetful.init(domain), VexoSrv::ErrorValue::SUCCESS);
    started = true;
    // Same loop, the answered symbol first.
    for (const char* symbol : {"Answered", "Forgotten"}) {
        forgetful.add_symbol(symbol, "PLC1", rising());
        ASSERT_EQ(forgetful.change_config(domain, entry_path(symbol), entry(100, 1000)), VexoSrv::ErrorValue::SUCCESS);
    }
    ASSERT_TRUE(eventually([&] { return scalar(values_of + "'Forgotten'") >= 1 && scalar(values_of + "'Answered'") >= 3; }));

    EXPECT_EQ(scalar(values_of + "'Forgotten' AND value.value IS NOT NULL"), 0);
    EXPECT_EQ(scalar(values_of + "'Forgotten' AND value.result = 0"), 0);
    // One failed read is recorded; its repetitions are not.
    EXPECT_EQ(scalar(values_of + "'Forgotten'"), 1);
    EXPECT_EQ(forgetful.log().count("MSG_EMPTY_READVALUE"), 1u);
}

// Answers are matched by position first; a group in another order still
// gives each symbol its own answer.
TEST_F(PluginRun, AnswersInAnotherOrderGoToTheirOwnSymbols)
{
    ReversingHost reversing;
    VexoTestHost::fail_test_on_violation(reversing);
    reversing.config().set(domain, "", configuration);
    ASSERT_EQ(reversing.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(reversing.init(domain), VexoSrv::ErrorValue::SUCCESS);
    const char* const symbols[] = {"Tens", "Hundreds", "Thousands"};
    for (int i = 0; i < 3; ++i) {
        const double scale = i == 0 ? 10 : i == 1 ? 100 : 1000;
        reversing.add_symbol(symbols[i], "PLC1", [scale](uint64_t) { return VexoSrv::Value(scale); });
        ASSERT_EQ(reversing.change_config(domain, entry_path(symbols[i]), entry(100, 1000)),
                  VexoSrv::ErrorValue::SUCCESS);
    }
    ASSERT_TRUE(eventually([&] { return scalar(values_of + "'Tens'") >= 3 && scalar(values_of + "'Thousands'") >= 3; }));
    reversing.shutdown();
    reversing.unload();
    EXPECT_EQ(scalar(values_of + "'Tens' AND value.value <> 10"), 0);
    EXPECT_EQ(scalar(values_of + "'Hundreds' AND value.value <> 100"), 0);
    EXPECT_EQ(scalar(values_of + "'Thousands' AND value.value <> 1000"), 0);
}

// A tick that fails (here the host's read throws) is logged once; the loop
// goes on with its next tick, so its symbols are not left unread until some
// later change of the configuration.
TEST_F(PluginRun, ALoopGoesOnAfterATickThatFailed)
{
    start();
    auto throws_first = [](uint64_t read) -> VexoSrv::Value {
        if (read == 0) {
            throw std::runtime_error("source gone");
        }
        return VexoSrv::Value(static_cast<double>(read));
    };
    ASSERT_EQ(historize("Flaky", 100, 1000, throws_first), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(records_reach("Flaky", 3));
    EXPECT_EQ(host.log().count("MSG_DATABASE_STORE_ERROR"), 1u);
    EXPECT_EQ(host.log().count("MSG_HISTORIZE_START"), 1u);
}

TEST_F(PluginRun, EmptyingTheListEndsEveryLoopAndRemovesEveryRow)
{
    start();
    ASSERT_EQ(historize("Left", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Right", 200, 1000, rising(), "PLC2"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Left", 2));
    ASSERT_TRUE(records_reach("Right", 2));

    ASSERT_EQ(host.delete_config(domain, "historizedSymbolList"), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM record") == 0; }));
    EXPECT_TRUE(eventually([&] { return host.log().count("MSG_HISTORIZE_FINISHED") == 2; }));
    const uint64_t reads = host.symbols().read_count("Left");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(host.symbols().read_count("Left"), reads) << "the loop still reads";

    // A later entry of the same domain and interval gets a loop again.
    ASSERT_EQ(historize("Left", 100), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(records_reach("Left", 2));
}
