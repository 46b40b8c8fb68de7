// The real plug-in in the test host recording 1000 scalar symbols at 100 ms
// for 10 s: one store loop reads all of them in one command group per tick.
// The recorded values are the raw records whose record time falls into the
// measured window, counted from the database file after shutdown; the CPU
// seconds are those of the whole process (the plug-in and the host answering
// its reads) over the same window.
//
// Prints the recorded values per second, the expected 10000, the CPU seconds
// and, last, "ratio: X": recorded / expected values (1 keeps up).
//
// usage: host_bench [path of libVexoChronovault.so]
//   (default: ../Chronovault/libVexoChronovault.so beside this executable's
//   directory; build the VexoChronovault target first)

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "cli/scenario_host.h"

namespace {

constexpr int symbol_count = 1000;
constexpr int64_t interval_ms = 100;
constexpr auto measured = std::chrono::seconds(10);
constexpr double expected_per_second = symbol_count * 1000.0 / interval_ms;
const std::string domain = "Bench";

using Clock = std::chrono::steady_clock;

VexoSrv::Value milliseconds(int64_t ms) { return VexoSrv::Value(VexoSrv::Timespan::from_milliseconds(ms)); }

VexoSrv::Value domain_configuration()
{
    VexoSrv::Value config(VexoSrv::ValueType::Struct);
    config.insert("historizedSymbolList", VexoSrv::Value(VexoSrv::ValueType::Struct));
    config.insert("commitInterval", milliseconds(1000));
    config.insert("inMemory", VexoSrv::Value(false));
    config.insert("mode", VexoSrv::Value(1));
    config.insert("vacuumOnStartup", VexoSrv::Value(false));
    config.insert("enableBackup", VexoSrv::Value(false));
    config.insert("maxBackups", VexoSrv::Value(5));
    return config;
}

VexoSrv::Value symbol_entry()
{
    VexoSrv::Value entry(VexoSrv::ValueType::Struct);
    entry.insert("interval", milliseconds(interval_ms));
    entry.insert("maxEntries", VexoSrv::Value(100000));  // never reached: every tick appends
    entry.insert("rowLimit", VexoSrv::Value(0));
    entry.insert("recordingEnabled", VexoSrv::Value(true));
    return entry;
}

std::string symbol_name(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "S%04d", index);
    return name;
}

// The first column of the first row, read through a connection of our own;
// -1 when the file cannot be read yet.
int64_t committed(const std::string& sql)
{
    sqlite3* db = nullptr;
    int64_t result = -1;
    if (sqlite3_open_v2(("historize/" + domain + ".historize.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh working directory, removed again at the end.
class WorkDir {
public:
    WorkDir()
    {
        path = std::filesystem::temp_directory_path() / ("host_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    std::filesystem::path path;
};

std::string default_plugin_path()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return (exe.parent_path().parent_path() / "Chronovault" / "libVexoChronovault.so").string();
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string plugin =
        std::filesystem::absolute(argc > 1 ? std::string(argv[1]) : default_plugin_path()).string();
    if (!std::filesystem::exists(plugin)) {
        std::fprintf(stderr, "plug-in not found: %s\n", plugin.c_str());
        return 2;
    }
    WorkDir work_dir;
    VexoHost::ScenarioHost host;
    host.config().set(domain, "", domain_configuration());
    if (!host.load(plugin).success() || !host.init(domain).success()) {
        std::fprintf(stderr, "the plug-in did not start: %s\n", plugin.c_str());
        return 2;
    }

    const auto setup_start = Clock::now();
    for (int i = 0; i < symbol_count; ++i) {
        const std::string name = symbol_name(i);
        host.add_symbol(name, "PLC1", [i](uint64_t read) { return VexoSrv::Value(i + static_cast<double>(read)); });
        host.change_config(domain, "historizedSymbolList::" + name, symbol_entry());
    }
    // The window opens once every symbol has been read.
    const bool all_read = wait_until(
        [&] {
            for (int i = 0; i < symbol_count; ++i) {
                if (host.symbols().read_count(symbol_name(i)) == 0) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(120));
    std::printf("symbols: %d at %lld ms, all read after %.1f s\n", symbol_count,
                static_cast<long long>(interval_ms),
                std::chrono::duration<double>(Clock::now() - setup_start).count());

    // Counted afterwards by their record times, so that no reader competes
    // with the writer's locks while it records.
    const int64_t window_start_ms = VexoSrv::Timestamp::now().milliseconds();
    const double cpu_before = cpu_seconds();
    std::this_thread::sleep_for(measured);
    const double cpu_used = cpu_seconds() - cpu_before;
    const int64_t window_end_ms = VexoSrv::Timestamp::now().milliseconds();
    // One commit interval and a margin, so the window's rows are committed
    // whatever shutdown does with the open transaction.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    host.shutdown();
    host.unload();

    const int64_t recorded = committed("SELECT COUNT(*) FROM record WHERE filter = 0 AND updated >= " +
                                       std::to_string(window_start_ms) + " AND updated < " +
                                       std::to_string(window_end_ms));
    const double elapsed = (window_end_ms - window_start_ms) / 1000.0;
    const double per_second = all_read && recorded > 0 ? recorded / elapsed : 0.0;
    std::printf("measured: %.2f s, %lld raw values recorded\n", elapsed, static_cast<long long>(recorded));
    std::printf("recorded values per second: %.0f\n", per_second);
    std::printf("expected values per second: %.0f\n", expected_per_second);
    if (per_second > 0) {
        std::printf("one tick every %.0f ms\n", symbol_count * 1000.0 / per_second);
    }
    std::printf("CPU seconds: %.2f\n", cpu_used);
    std::printf("ratio: %.3f\n", per_second / expected_per_second);
    return all_read && recorded >= 0 ? 0 : 1;
}
