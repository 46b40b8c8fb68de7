// The real shared object, loaded the way the server loads it: the entry
// point, the handshake, initialisation and shutdown as the host sees them.

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core_fixture.h"

using namespace CoreTest;

namespace {

// The plug-in library opened directly, as the host's loader does.
#if defined(_WIN32)
void* open_plugin() { return reinterpret_cast<void*>(LoadLibraryA(VEXO_CHRONOVAULT_PLUGIN)); }
// GetLastError holds the calling thread's latest error, which a later API call may overwrite, so
// this belongs directly after the failed open.
std::string open_error() { return "LoadLibraryA failed: " + std::to_string(GetLastError()); }
void* plugin_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void close_plugin(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
// RTLD_NOW resolves every undefined symbol during the load, so a plug-in that lacks one fails here
// with a message and not at some later call. RTLD_LOCAL keeps its symbols from satisfying
// libraries loaded afterwards.
void* open_plugin() { return dlopen(VEXO_CHRONOVAULT_PLUGIN, RTLD_NOW | RTLD_LOCAL); }
// dlerror returns null when nothing has failed since it was last asked, and a std::string cannot
// be built from null. Call this only after a failed open; the assertions below do so, since gtest
// evaluates what is streamed into them only on failure.
std::string open_error() { return dlerror(); }
void* plugin_symbol(void* library, const char* name) { return dlsym(library, name); }
void close_plugin(void* library) { dlclose(library); }
#endif

// A test host that also keeps the settings each configuration listener was
// registered with.
class SettingsHost : public VexoTestHost::TestHost {
public:
    VexoSrv::ErrorValue register_config_listener(const VexoSrv::Context& context,
                                                 VexoSrv::IVexoSrvConfigListener* listener,
                                                 const VexoSrv::Value& settings) override
    {
        // Recorded before the base host sees the call, so the settings are kept even if the
        // registration is refused.
        own_settings.push_back(settings);
        return TestHost::register_config_listener(context, listener, settings);
    }
    VexoSrv::ErrorValue register_domain_config_listener(const VexoSrv::Context& context, const char* domain,
                                                        VexoSrv::IVexoSrvConfigListener* listener,
                                                        const VexoSrv::Value& settings) override
    {
        // The domain is stored as a std::string, so the record does not depend on how long the
        // plug-in's pointer stays valid.
        named_settings.push_back({domain, settings});
        return TestHost::register_domain_config_listener(context, domain, listener, settings);
    }

    std::vector<VexoSrv::Value> own_settings;
    std::vector<std::pair<std::string, VexoSrv::Value>> named_settings;
};

// Builds the settings value a listener should have been registered with: a vector holding one
// struct of flags and a vector of paths. For example, (16, "SYMBOLS::*") gives [{flags: 16, paths:
// ["SYMBOLS::*"]}].
VexoSrv::Value expected_settings(int32_t flags, const char* path)
{
    VexoSrv::Value paths(VexoSrv::ValueType::Vector);
    paths.push_back(VexoSrv::Value(path));
    VexoSrv::Value entry(VexoSrv::ValueType::Struct);
    entry.insert("flags", VexoSrv::Value(flags));
    entry.insert("paths", paths);
    VexoSrv::Value settings(VexoSrv::ValueType::Vector);
    settings.push_back(entry);
    return settings;
}

// Loads the plug-in but does not initialise it, so each test calls init itself where it needs a
// running extension.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the load, so that a violation during loading or the handshake fails the
        // test too.
        VexoTestHost::fail_test_on_violation(host);
        host.config().set(test_domain, "", domain_configuration());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on a
        // loaded plug-in.
        ASSERT_EQ(host.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    }

    // Declared before the host so that it is destroyed after it: the host and its plug-in are gone
    // before the work directory is given up.
    ScopedWorkDir work_dir;
    SettingsHost host;
};

} // namespace

TEST(PluginEntry, NullPointersCreateNothing)
{
    VexoTestHost::TestHost host;
    void* library = open_plugin();
    ASSERT_NE(library, nullptr) << open_error();
    const auto entry = reinterpret_cast<ExtInterfaceFunction>(plugin_symbol(library, "ext_interface"));
    ASSERT_NE(entry, nullptr);

    // A marker that differs from the real version, so that a write by the refused call below would
    // show.
    double version = 7.0;
    VexoSrv::IVexoSrvExt* extension = nullptr;
    // The entry point returns 0 for refused and for successful calls alike, so the test judges by
    // the output arguments: a refused call must leave the one it was given untouched.
    EXPECT_EQ(entry(&host, nullptr, &version), 0);
    EXPECT_EQ(version, 7.0);
    EXPECT_EQ(entry(&host, &extension, nullptr), 0);
    EXPECT_EQ(extension, nullptr);

    EXPECT_EQ(entry(&host, &extension, &version), 0);
    EXPECT_EQ(version, 19.0);
    ASSERT_NE(extension, nullptr);
    // Every call hands out a further object.
    VexoSrv::IVexoSrvExt* second = nullptr;
    EXPECT_EQ(entry(&host, &second, &version), 0);
    EXPECT_NE(second, extension);
    // The caller owns the objects. They must be deleted before the library is closed, because the
    // code of their destructors lies in it.
    delete second;
    delete extension;
    close_plugin(library);
}

TEST(PluginEntry, ExportsOnlyTheEntryPoint)
{
    void* library = open_plugin();
    ASSERT_NE(library, nullptr) << open_error();
    // Members of the extension class and of the libraries it carries stay hidden.
    const char* const hidden[] = {
        "_ZN15VexoChronovault15VexoChronovault4initEN7VexoSrv7ContextE",
        "_ZN15VexoChronovault18initialize_queriesER8DatabaseRKN7VexoSrv7ContextE",
        "_ZN8Database4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb",
    };
    // A mangled name encodes the whole signature. If one of these functions is renamed or its
    // parameters change, its entry must follow, or the lookup gives null whatever the visibility
    // is.
    for (const char* name : hidden) {
        EXPECT_EQ(plugin_symbol(library, name), nullptr) << name;
    }
    // The counterpart of the loop: it shows that lookups in this library work, so the nulls above
    // mean hidden names and not a failing lookup.
    EXPECT_NE(plugin_symbol(library, "ext_interface"), nullptr);
    close_plugin(library);
}

TEST_F(PluginTest, HandshakeGivesTheInterfaceVersion)
{
    EXPECT_EQ(host.plugin().version(), 19.0);
}

TEST_F(PluginTest, InitCreatesTheDatabaseAndRegistersTheListeners)
{
    ASSERT_EQ(host.init(test_domain), VexoSrv::ErrorValue::SUCCESS);

    ASSERT_TRUE(std::filesystem::exists(database_file()));
    OutsideConnection outside(database_file());
    // Counts only the five named tables, so further tables do not disturb the check, while a
    // single missing one gives 4.
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                             "('structure', 'record', 'value', 'symboldata', 'state_variables')"),
              5);

    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Request), 1u);
    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Shutdown), 1u);
    EXPECT_EQ(host.listeners().count_config(test_domain), 1u);
    EXPECT_EQ(host.listeners().count_config("VexoSrv"), 1u);
    // The size is asserted, not just expected, because the next line indexes the vector.
    ASSERT_EQ(host.own_settings.size(), 1u);
    EXPECT_EQ(host.own_settings[0], expected_settings(117, "*"));
    ASSERT_EQ(host.named_settings.size(), 1u);
    EXPECT_EQ(host.named_settings[0].first, "VexoSrv");
    EXPECT_EQ(host.named_settings[0].second, expected_settings(16, "SYMBOLS::*"));
}

TEST_F(PluginTest, ShutdownReleasesTheDatabase)
{
    ASSERT_EQ(host.init(test_domain), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);

    // Both connections are closed: another one can take the file for itself.
    OutsideConnection outside(database_file());
    // SQLite refuses BEGIN EXCLUSIVE while another connection holds a conflicting lock, so success
    // here shows that the plug-in left no transaction open.
    EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    // The server-domain listener is gone; the other three stay registered.
    EXPECT_EQ(host.listeners().count_config("VexoSrv"), 0u);
    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Request), 1u);
    host.unload();
}

TEST(PluginInit, RefusesWhatItCannotUse)
{
    // One way to spoil an otherwise valid setup, with the error that init must then return.
    struct Case {
        const char* what;
        std::function<void(VexoTestHost::TestHost&)> prepare;
        VexoSrv::ErrorValue expected;
    };
    const Case cases[] = {
        {"no configuration of the domain",
         [](VexoTestHost::TestHost& h) { h.config().set(test_domain, "", VexoSrv::Value()); },
         VexoSrv::ErrorValue::INVALID_PARAMETER},
        {"the database directory cannot be created",
         [](VexoTestHost::TestHost&) { std::ofstream("historize") << "in the way"; },
         VexoSrv::ErrorValue::DATABASE},
        {"the database file is not a database",
         [](VexoTestHost::TestHost&) {
             // An ofstream creates no missing directories, so the directory has to exist before
             // the file can be written.
             std::filesystem::create_directories("historize");
             // SQLite recognises a database by the header at the start of the file, which these
             // bytes do not match. An empty file would not do, since SQLite accepts it as a new
             // database.
             std::ofstream(database_file()) << std::string(4096, 'x');
         },
         VexoSrv::ErrorValue::DATABASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory and host, so that what one case leaves behind cannot
        // affect the next.
        ScopedWorkDir case_dir;
        SettingsHost case_host;
        VexoTestHost::fail_test_on_violation(case_host);
        case_host.config().set(test_domain, "", domain_configuration());
        // Runs after the valid configuration is set, so that a case can overwrite it, and before
        // the load, so that the plug-in never meets the unspoilt state.
        c.prepare(case_host);
        // Loading must succeed in every case; the refusal is expected from init alone.
        ASSERT_EQ(case_host.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);

        EXPECT_EQ(case_host.init(test_domain), c.expected);
        // Only this case can check for the directory, because the other two create "historize"
        // themselves while preparing.
        if (c.expected == VexoSrv::ErrorValue::INVALID_PARAMETER) {
            // Refused before anything was opened.
            EXPECT_FALSE(std::filesystem::exists("historize"));
        }
        // A failed init leaves nothing running that the host could reach.
        EXPECT_EQ(case_host.listeners().count(VexoSrv::ListenerType::Request), 0u);
        EXPECT_EQ(case_host.listeners().count_config("VexoSrv"), 0u);
        case_host.unload();
    }
}

namespace {

// Counts the symbol's unfiltered rows through a connection of its own, which sees committed rows
// only. That is what lets the tests tell a committed row from one still in the plug-in's open
// transaction. The connection closes on return, so polling holds no lock between calls.
int64_t raw_records(const std::string& symbol)
{
    OutsideConnection outside(database_file());
    return outside.scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                          "WHERE record.filter = 0 AND symboldata.symbol = '" + symbol + "'");
}

// The real plug-in recording one simulated counter through its store loop.
void start_counter(VexoTestHost::TestHost& host, int64_t commit_interval_ms)
{
    host.config().set(test_domain, "", domain_configuration(commit_interval_ms));
    // A failing ASSERT leaves only this helper. The calling test runs on, already marked as
    // failed, and its later waits will then usually fail as well.
    ASSERT_EQ(host.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(host.init(test_domain), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("Counter", "PLC1", VexoTestHost::counter_generator());
    // Recording is switched on after init, through a configuration change, so the symbol also has
    // to be added before this line.
    ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(20, 1000)),
              VexoSrv::ErrorValue::SUCCESS);
}

} // namespace

TEST(PluginRecording, CommitTickMakesRecordedRowsVisible)
{
    ScopedWorkDir dir;
    VexoTestHost::TestHost host;
    VexoTestHost::fail_test_on_violation(host);
    start_counter(host, 50);
    // Checked before the shutdown, so only a commit made while the loop runs can satisfy it.
    EXPECT_TRUE(eventually([] { return raw_records("Counter") >= 3; }));
    EXPECT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    host.unload();
}

TEST(PluginRecording, ShutdownKeepsTheLastIntervalAndFlagsTheNewestValue)
{
    ScopedWorkDir dir;
    VexoTestHost::TestHost host;
    VexoTestHost::fail_test_on_violation(host);
    start_counter(host, 3600000);  // nothing is committed before the shutdown
    ASSERT_TRUE(eventually([&] { return host.symbols().read_count("Counter") >= 5; }));
    // At least five values have been read, yet none is visible outside: the rows found after the
    // shutdown must therefore have been committed by it.
    EXPECT_EQ(raw_records("Counter"), 0);

    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    // Taken after the shutdown, because the comparison below needs a count that no longer grows.
    const int64_t reads = static_cast<int64_t>(host.symbols().read_count("Counter"));
    host.unload();

    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    // A read that the shutdown cut short is not recorded; every other one is kept.
    const int64_t kept = raw_records("Counter");
    // With 6 reads, 5 or 6 rows pass: fewer means lost values, more means rows without a read.
    EXPECT_GE(kept, reads - 1);
    EXPECT_LE(kept, reads);
    // Joins the flags into one string, one character per row from oldest to newest. Five rows
    // should give "10002": 1 on the first, 2 on the newest, 0 between.
    const std::string flags = outside.text(
        "SELECT group_concat(flag, '') FROM (SELECT value.flag FROM record JOIN value ON value.id = record.valueid "
        "WHERE record.filter = 0 ORDER BY record.updated)");
    // Equal lengths show that each row found its value and that each flag is a single digit, which
    // the checks by position below rely on.
    ASSERT_EQ(static_cast<int64_t>(flags.size()), kept);
    EXPECT_EQ(flags.front(), '1');
    EXPECT_EQ(flags.back(), '2');
    EXPECT_EQ(flags.substr(1, flags.size() - 2), std::string(flags.size() - 2, '0'));
}

TEST(PluginRecording, DestroyedWithoutShutdownStopsItsLoopsFirst)
{
    ScopedWorkDir dir;
    VexoTestHost::TestHost host;
    VexoTestHost::fail_test_on_violation(host);
    start_counter(host, 3600000);
    ASSERT_TRUE(eventually([&] { return host.symbols().read_count("Counter") >= 5; }));

    // The host destroys the object while its loop runs: the workers stop
    // before the members they use go, and the open interval is kept.
    host.unload();
    // Read after the unload, when the loop has stopped and the count is final. One row fewer is
    // allowed for a read that was cut short.
    const int64_t reads = static_cast<int64_t>(host.symbols().read_count("Counter"));
    EXPECT_GE(raw_records("Counter"), reads - 1);
}

namespace {

// Like raw_records, but over all symbols. The temporary connection lives until the end of the
// statement, so no lock outlasts the call.
int64_t committed_raw_records()
{
    return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record WHERE filter = 0");
}

// A run that leaves recorded rows in the file, then a host to start again on it.
int64_t record_a_first_run()
{
    // Works in the caller's directory and creates none of its own, because the rows must still be
    // there for the restart.
    VexoTestHost::TestHost first;
    VexoTestHost::fail_test_on_violation(first);
    start_counter(first, 50);
    EXPECT_TRUE(eventually([] { return committed_raw_records() >= 3; }));
    EXPECT_EQ(first.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    first.unload();
    // Counted after the shutdown, so that rows committed by it are included. The callers compare
    // against this number and would otherwise mistake late rows of the first run for new ones.
    return committed_raw_records();
}

// A host that starts the plug-in again on the file; how long its init took.
struct TimedRestart {
    TimedRestart()
    {
        VexoTestHost::fail_test_on_violation(host);
        host.config().set(test_domain, "", domain_configuration());
        EXPECT_EQ(host.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        // The clock starts after the load, so that only init is measured.
        const auto begun = std::chrono::steady_clock::now();
        result = host.init(test_domain).value();
        finished = std::chrono::steady_clock::now();
        // The cast drops fractions of a millisecond: 999.9 ms becomes 999.
        took = std::chrono::duration_cast<std::chrono::milliseconds>(finished - begun);
    }
    // Unloads even when an assertion ends the test early.
    ~TimedRestart() { host.unload(); }
    TimedRestart(const TimedRestart&) = delete;
    TimedRestart& operator=(const TimedRestart&) = delete;

    VexoTestHost::TestHost host;
    VexoSrv::ErrorValue result = VexoSrv::ErrorValue::UNEXPECTED;
    std::chrono::milliseconds took{0};
    std::chrono::steady_clock::time_point finished;
};

} // namespace

TEST(PluginInit, WaitsForAnOperatorsReadTransaction)
{
    ScopedWorkDir dir;
    const int64_t first_run = record_a_first_run();
    ASSERT_GE(first_run, 3);

    // The operator's shell ends its read a while after the server restarted.
    constexpr auto held = std::chrono::milliseconds(VexoChronovault::startup_lock_wait_ms / 5);
    // The read transaction is open before the restart begins, so init is sure to meet it.
    HeldReadTransaction reader(database_file());
    // Written by the shell thread and read here only after join, which orders the two accesses, so
    // it needs no lock.
    std::chrono::steady_clock::time_point released;
    std::thread operator_shell([&] {
        std::this_thread::sleep_for(held);
        // Taken before the reader ends. Taken afterwards, init could finish in between and seem to
        // have been done before the release.
        released = std::chrono::steady_clock::now();
        reader.end();
    });
    // The constructor runs the whole init on this thread, while the other one sleeps and then ends
    // the read.
    TimedRestart restart;
    // Must come before the assertion: returning with a thread still joinable would terminate the
    // whole test program.
    operator_shell.join();
    ASSERT_EQ(restart.result, VexoSrv::ErrorValue::SUCCESS);
    // Compared with the moment the reader let go, not with a duration: the
    // host's loading of the plug-in before init takes its own time.
    EXPECT_GE(restart.finished, released) << "init wrote nothing while the reader held the file";

    // And records on, after the rows of the first run.
    restart.host.add_symbol("Counter", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(restart.host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(20, 1000)),
              VexoSrv::ErrorValue::SUCCESS);
    // Counts from the first run's total, so old rows alone cannot pass: after 4 rows, at least 7
    // are needed.
    EXPECT_TRUE(eventually([&] { return committed_raw_records() >= first_run + 3; }));
    EXPECT_EQ(restart.host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

TEST(PluginInit, FailsOnlyAfterTheLockWaitWhenTheReaderStays)
{
    ScopedWorkDir dir;
    const int64_t first_run = record_a_first_run();
    HeldReadTransaction reader(database_file());
    TimedRestart restart;
    // Ended only after init has returned, so the lock was held for the whole of its wait.
    reader.end();

    EXPECT_EQ(restart.result, VexoSrv::ErrorValue::DATABASE);
    // The 50 ms are slack for timers that end slightly early. The upper bound is wide, so a slow
    // machine passes while an endless retry does not.
    EXPECT_GE(restart.took.count(), VexoChronovault::startup_lock_wait_ms - 50);
    EXPECT_LT(restart.took.count(), 4 * VexoChronovault::startup_lock_wait_ms) << "the wait is not bounded";
    // Nothing of the first run was lost, and the file is free again.
    EXPECT_EQ(committed_raw_records(), first_run);
    // The restarted host is still loaded at this point, so the file must have been freed by the
    // failed init itself and not by an unload.
    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
}
