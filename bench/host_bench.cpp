// The real plug-in in the test host recording N scalar symbols (1000 unless
// given) at 100 ms
// for 30 s after a warm-up: one store loop reads all of them in one command
// group per tick. Run twice: on a fresh file, and on a file that already
// holds 1,000,000 records (and their values) of those symbols, as a file does
// after a day of recording. The recorded values are the raw records whose
// record time falls into the measured window, counted from the database file
// after shutdown; the CPU seconds are those of the whole process (the
// plug-in and the host answering its reads) over the same window.
//
// Prints, per run, the set-up time (from the plug-in's start until every
// symbol was read once; each symbol is listed by a configuration change of
// its own), the recorded and the expected N * 10 values per second and the
// CPU seconds, and, last, "ratio: X": recorded / expected values of the
// slower run (1 keeps up).
//
// With --backup three runs are on the grown file: one without backups, one
// with a backup copying every 10 s or so (enableBackup, the first symbol's
// maxEntries the threshold), and one whose copies meet the pause: a small
// threshold, and enableBackup switched on for 2 s after 5 s off, so that
// the rows since the last copy are far beyond twice the threshold when a
// copy starts and it asks for the pause at once. The first symbol, whose
// ring the threshold keeps short, is left out of the counts. Each run also
// prints the ticks the loop skipped (as the MSG_TICK_OVERRUN lines name
// them: the first skip of a run of overruns), the backups made and the
// pauses logged (MSG_RECORDING_PAUSED); "ratio: X" is then the values
// recorded per second with the copies / without them, of the run with
// copies that recorded fewer (1: a copy costs no reading).
//
// With --delete two runs on a fresh file read 2000 symbols (unless given)
// spread over four server domains, so four loops (maxEntries 1000): one
// left alone, one asked a DeleteDatabaseEntries every 3 s, in turn of one
// entry (another each time), of the first symbol with disableRecording
// true, and of every entry. A deletion takes rows away by design, so rows
// in the file cannot be compared: what is counted is the readings the
// loops took, from the host's read counts over the window. A reading whose
// rows a later cut-off deletes was still taken; a loop that stops reading
// takes none. The first symbol, which the requests switch off (its loop
// still reads it, but records nothing), is left out of both counts. Each
// run also prints the largest gap between two readings of one counted
// series, the MSG_TICK_OVERRUN lines (and the ticks they name), the
// deletions asked and the window's raw values left in the file (all of
// them without the requests); "ratio: X" is then the readings per second
// with the requests / without them (1: a deletion costs the other series
// nothing).
//
// usage: host_bench [--backup | --delete] [--seconds N] [--floor X]
//                   [symbol count] [path of libVexoChronovault.so]
//   (default: 1000 symbols, 2000 with --delete, 30 s measured per run,
//   ../Chronovault/libVexoChronovault.so beside this executable's directory;
//   build the VexoChronovault target first). With --floor the exit status is
//   1 when the ratio is below X.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "testhost/request_builder.h"
#include "testhost/scenario_host.h"
#include "helper/database.h"
#include "historize/historize_db.h"

namespace {

int symbol_count = 1000;
constexpr int64_t interval_ms = 100;
constexpr auto warm_up = std::chrono::seconds(5);
auto measured = std::chrono::seconds(30);
constexpr int64_t prefilled_records = 1000000;
const std::string domain = "Bench";

using Clock = std::chrono::steady_clock;

// What the backups do in a run.
enum class Backups {
    None,
    // enableBackup from the start: a copy every 10 to 20 s, which keeps up.
    Steady,
    // enableBackup off, on for paused_on after paused_off, again and again:
    // each copy meets the pause.
    Paused,
};
// Rows of the first symbol (raw values and aggregates, some 13 a second)
// between two copies.
constexpr int32_t steady_threshold = 130;
constexpr int32_t paused_threshold = 10;
constexpr auto paused_off = std::chrono::seconds(5);
constexpr auto paused_on = std::chrono::seconds(2);

// The deletion runs: several loops, so that a deletion's cost to each of
// them shows, and rings of a size users set (not filled in a run).
constexpr int server_domains = 4;
constexpr int32_t spread_max_entries = 1000;
constexpr auto deletion_spacing = std::chrono::seconds(3);

// The options of one run: a grown file, what the backups do; and whether
// the first symbol is left out of the counts (it is in every run of --backup
// and --delete).
struct RunKind {
    bool prefilled = false;
    Backups backups = Backups::None;
    bool first_left_out = false;
    // The set-up of --delete: the symbols spread over server_domains, rings
    // of spread_max_entries, the readings the host counted in place of the
    // rows in the file.
    bool spread = false;
    // A DeleteDatabaseEntries every deletion_spacing (nth_deletion).
    bool deletions = false;
};

// What the measured window saw while the plug-in ran.
struct Window {
    int64_t start_ms = 0;
    int64_t end_ms = 0;
    double cpu_seconds = 0;
    int64_t ticks_skipped = 0;
    size_t overruns = 0;
    size_t backups = 0;
    size_t pauses = 0;
    int64_t readings = 0;
    int64_t rows_in_file = 0;
    int64_t largest_gap_ms = 0;
    int deletions = 0;
    int refused = 0;

    double seconds() const { return (end_ms - start_ms) / 1000.0; }
};

// When each symbol was last read and the largest gap between two of its
// readings since the window opened, in steady milliseconds. Each symbol's
// pair is written by the one loop that reads it, from the read's generator;
// atomics because the bench's thread reads them and opens the window.
class ReadGaps {
public:
    explicit ReadGaps(int symbols) : last(symbols), largest(symbols) {}

    void read(int index)
    {
        const int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        const int64_t before = last[index].exchange(now, std::memory_order_relaxed);
        if (before != 0 && now - before > largest[index].load(std::memory_order_relaxed)) {
            largest[index].store(now - before, std::memory_order_relaxed);
        }
    }

    void open_window()
    {
        for (auto& gap : largest) {
            gap.store(0, std::memory_order_relaxed);
        }
    }

    int64_t largest_from(int first) const
    {
        int64_t result = 0;
        for (size_t i = first; i < largest.size(); ++i) {
            result = std::max(result, largest[i].load(std::memory_order_relaxed));
        }
        return result;
    }

private:
    std::vector<std::atomic<int64_t>> last;
    std::vector<std::atomic<int64_t>> largest;
};

VexoSrv::Value symbol_entry()
{
    return Bench::symbol_entry(interval_ms, 100000);  // never reached: every tick appends
}

// The entry of symbol `index`; with backups the first one sets their threshold.
VexoSrv::Value entry_of(int index, RunKind kind)
{
    if (kind.spread) {
        return Bench::symbol_entry(interval_ms, spread_max_entries);
    }
    if (kind.backups == Backups::None || index != 0) {
        return symbol_entry();
    }
    return Bench::symbol_entry(interval_ms, kind.backups == Backups::Steady ? steady_threshold : paused_threshold);
}

// The write value of a DeleteDatabaseEntries; an empty name asks for every entry.
VexoSrv::Value deletion_of(const std::string& symbol, bool disable_recording)
{
    VexoSrv::Value write(VexoSrv::ValueType::Struct);
    write.insert("symbolName", VexoSrv::Value(symbol));
    write.insert("disableRecording", VexoSrv::Value(disable_recording));
    return write;
}

// The n-th request of a run, the three kinds in turn: of one counted entry
// (another each time), of the first symbol with disableRecording true (the
// same one each time, so that a single series leaves the counts), of every
// entry.
VexoSrv::Value nth_deletion(int n)
{
    switch (n % 3) {
    case 0: return deletion_of(Bench::symbol_name(1 + n / 3 % (symbol_count - 1)), false);
    case 1: return deletion_of(Bench::symbol_name(0), true);
    default: return deletion_of("", false);
    }
}

// Asks a deletion every deletion_spacing until `end`, as a client does
// (the answer comes on this thread), and counts them in `window`.
void ask_deletions_until(VexoHost::ScenarioHost& host, Clock::time_point end, Window& window)
{
    for (auto next = Clock::now() + deletion_spacing; next < end; next += deletion_spacing) {
        std::this_thread::sleep_until(next);
        const VexoSrv::Value write = nth_deletion(window.deletions);
        VexoSrv::CommandGroup group =
            VexoTestHost::RequestBuilder(domain).command("DeleteDatabaseEntries", write).build();
        host.request(domain, group);
        window.refused += group[0].result() == VexoSrv::ErrorValue::SUCCESS ? 0 : 1;
        ++window.deletions;
    }
    std::this_thread::sleep_until(end);
}

// Lets the plug-in record for the measured window; with paused copies,
// switching enableBackup on and off; with deletions, asking them.
void record_window(VexoHost::ScenarioHost& host, RunKind kind, Window& window)
{
    const auto end = Clock::now() + measured;
    if (kind.deletions) {
        ask_deletions_until(host, end, window);
        return;
    }
    if (kind.backups != Backups::Paused) {
        std::this_thread::sleep_until(end);
        return;
    }
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min(end, Clock::now() + paused_off));
        if (Clock::now() >= end) {
            break;
        }
        host.change_config(domain, "enableBackup", VexoSrv::Value(true));
        std::this_thread::sleep_until(std::min(end, Clock::now() + paused_on));
        host.change_config(domain, "enableBackup", VexoSrv::Value(false));
    }
}

size_t backup_files()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        count += entry.path().filename().string().rfind("backup_", 0) == 0 ? 1 : 0;
    }
    return count;
}

int64_t ticks_skipped(const VexoTestHost::LogCollector& log)
{
    int64_t skipped = 0;
    for (const VexoTestHost::LogEntry& entry : log.entries("MSG_TICK_OVERRUN")) {
        skipped += std::atoll(entry.parameter(1).c_str());
    }
    return skipped;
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

// Writes, before the plug-in starts, what a day of recording leaves: the
// symbols' symboldata rows and `prefilled_records` raw records with their
// value rows, older than now. The tables come from the store; the indexes
// are left to the plug-in's start, which builds what it misses.
void prefill()
{
    Database db;
    db.open("historize/" + domain + ".historize.db");
    VexoChronovault::initialize_queries(db, VexoSrv::Context(domain.c_str()));
    if (!Bench::write_history(db, symbol_count, prefilled_records, VexoSrv::Timestamp::now().milliseconds() - 60000,
                              interval_ms)) {
        std::fprintf(stderr, "prefilling failed\n");
        std::exit(2);
    }
}

struct Run {
    double recorded_per_second = 0;
    double cpu_seconds = 0;
    bool complete = false;
};

// The domain's configuration with every symbol listed: listed before the
// start, so that the start's clean-up keeps their rows.
VexoSrv::Value configuration_of(RunKind kind)
{
    VexoSrv::Value configuration = Bench::domain_configuration(1000, false);
    configuration.insert_or_update("enableBackup", VexoSrv::Value(kind.backups == Backups::Steady));
    configuration.insert_or_update("maxBackups", VexoSrv::Value(-1));
    for (int i = 0; i < symbol_count; ++i) {
        configuration["historizedSymbolList"].insert(Bench::symbol_name(i), entry_of(i, kind));
    }
    return configuration;
}

void prefill_and_report()
{
    const auto fill_start = Clock::now();
    prefill();
    std::printf("prefilled %lld records in %.1f s\n", static_cast<long long>(prefilled_records),
                std::chrono::duration<double>(Clock::now() - fill_start).count());
}

// Starts the plug-in, then lists each symbol by a configuration change of its
// own; false when the plug-in did not start. Every reading is noted in `gaps`.
bool start_recording(VexoHost::ScenarioHost& host, const std::string& plugin, RunKind kind, ReadGaps& gaps)
{
    host.config().set(domain, "", configuration_of(kind));
    if (!host.load(plugin).success() || !host.init(domain).success()) {
        std::fprintf(stderr, "the plug-in did not start: %s\n", plugin.c_str());
        return false;
    }
    for (int i = 0; i < symbol_count; ++i) {
        const std::string name = Bench::symbol_name(i);
        const std::string server_domain = "PLC" + std::to_string(kind.spread ? 1 + i % server_domains : 1);
        host.add_symbol(name, server_domain, [i, &gaps](uint64_t read) {
            gaps.read(i);
            return VexoSrv::Value(i + static_cast<double>(read));
        });
        host.change_config(domain, "historizedSymbolList::" + name, entry_of(i, kind));
    }
    return true;
}

bool every_symbol_read(VexoHost::ScenarioHost& host)
{
    return wait_until(
        [&] {
            for (int i = 0; i < symbol_count; ++i) {
                if (host.symbols().read_count(Bench::symbol_name(i)) == 0) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(120));
}

// The readings the host answered of the counted symbols so far.
int64_t readings_taken(VexoHost::ScenarioHost& host, bool first_left_out)
{
    int64_t readings = 0;
    for (int i = first_left_out ? 1 : 0; i < symbol_count; ++i) {
        readings += static_cast<int64_t>(host.symbols().read_count(Bench::symbol_name(i)));
    }
    return readings;
}

Window measure_window(VexoHost::ScenarioHost& host, RunKind kind, ReadGaps& gaps)
{
    host.log().clear();
    const size_t backups_before = backup_files();
    // Counted afterwards by their record times, so that no reader competes
    // with the writer's locks while it records.
    Window window;
    window.start_ms = VexoSrv::Timestamp::now().milliseconds();
    const int64_t readings_before = readings_taken(host, kind.first_left_out);
    gaps.open_window();
    const double cpu_before = Bench::cpu_seconds();
    record_window(host, kind, window);
    window.cpu_seconds = Bench::cpu_seconds() - cpu_before;
    window.end_ms = VexoSrv::Timestamp::now().milliseconds();
    window.readings = readings_taken(host, kind.first_left_out) - readings_before;
    window.largest_gap_ms = gaps.largest_from(kind.first_left_out ? 1 : 0);
    window.ticks_skipped = ticks_skipped(host.log());
    window.overruns = host.log().count("MSG_TICK_OVERRUN");
    window.backups = backup_files() - backups_before;
    window.pauses = host.log().count("MSG_RECORDING_PAUSED");
    return window;
}

void stop_recording(VexoHost::ScenarioHost& host)
{
    // One commit interval and a margin, so the window's rows are committed
    // whatever shutdown does with the open transaction.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    host.shutdown();
    host.unload();
}

// The raw values committed with record times inside the window; -1 when the
// file cannot be read.
int64_t recorded_in(const Window& window, bool first_left_out)
{
    const std::string left_out =
        first_left_out ? " AND symbolid <> (SELECT rowid FROM symboldata WHERE symbol = '" + Bench::symbol_name(0) +
                             "')"
                       : "";
    return committed("SELECT COUNT(*) FROM record WHERE filter = 0 AND updated >= " + std::to_string(window.start_ms) +
                     " AND updated < " + std::to_string(window.end_ms) + left_out);
}

void print_window(const Window& window, int64_t recorded, double recorded_per_second, RunKind kind)
{
    const int counted = kind.first_left_out ? symbol_count - 1 : symbol_count;
    const double expected_per_second = counted * 1000.0 / interval_ms;
    std::printf("  measured %.2f s: %lld %s, %.0f values/s of %.0f expected", window.seconds(),
                static_cast<long long>(recorded), kind.spread ? "readings taken" : "raw values recorded",
                recorded_per_second, expected_per_second);
    if (recorded_per_second > 0) {
        std::printf(", one tick every %.0f ms", counted * 1000.0 / recorded_per_second);
    }
    std::printf("\n  CPU seconds: %.2f (%.2f cores)\n", window.cpu_seconds, window.cpu_seconds / window.seconds());
    if (kind.spread) {
        // The rows left show that the readings are recorded where nothing
        // deletes them (the run without requests) and that the deletions
        // took rows.
        std::printf("  %d symbols counted, largest gap between two readings of one series: %lld ms, "
                    "MSG_TICK_OVERRUN lines: %zu (ticks skipped: %lld), deletions asked: %d (refused: %d), "
                    "raw values of the window left in the file: %lld\n",
                    counted, static_cast<long long>(window.largest_gap_ms), window.overruns,
                    static_cast<long long>(window.ticks_skipped), window.deletions, window.refused,
                    static_cast<long long>(window.rows_in_file));
    } else if (kind.first_left_out) {
        std::printf("  %d symbols counted, ticks skipped as MSG_TICK_OVERRUN names them: %lld, backups made: %zu, "
                    "pauses: %zu\n",
                    counted, static_cast<long long>(window.ticks_skipped), window.backups, window.pauses);
    }
}

// "fresh file with backups", "fresh file in 4 server domains with deletions", ...
std::string run_title(RunKind kind)
{
    const char* const copies[] = {"", " with backups", " with backups that meet the pause"};
    std::string title = std::string(kind.prefilled ? "prefilled" : "fresh") + " file" +
                        copies[static_cast<int>(kind.backups)];
    if (kind.spread) {
        title += " in " + std::to_string(server_domains) + " server domains";
    }
    return title + (kind.deletions ? " with deletions" : "");
}

Run record_for_a_while(const std::string& plugin, RunKind kind)
{
    Bench::WorkDir work_dir("host_bench");
    if (kind.prefilled) {
        prefill_and_report();
    }
    // Outlives the host, whose generators note the readings in it.
    ReadGaps gaps(symbol_count);
    VexoHost::ScenarioHost host;
    const auto setup_start = Clock::now();
    if (!start_recording(host, plugin, kind, gaps)) {
        return {};
    }
    // The window opens once every symbol has been read, and a warm-up later.
    const bool all_read = every_symbol_read(host);
    std::printf("%s: %d symbols at %lld ms, all read after %.1f s\n", run_title(kind).c_str(), symbol_count,
                static_cast<long long>(interval_ms), std::chrono::duration<double>(Clock::now() - setup_start).count());
    std::this_thread::sleep_for(warm_up);
    Window window = measure_window(host, kind, gaps);
    stop_recording(host);

    window.rows_in_file = recorded_in(window, kind.first_left_out);
    const int64_t recorded = kind.spread ? window.readings : window.rows_in_file;
    Run run;
    run.cpu_seconds = window.cpu_seconds;
    run.recorded_per_second = all_read && recorded > 0 ? recorded / window.seconds() : 0.0;
    run.complete = all_read && recorded >= 0;
    print_window(window, recorded, run.recorded_per_second, kind);
    return run;
}

// The ratio a mode prints last, and whether each of its runs completed.
struct Outcome {
    double ratio = 0;
    bool complete = false;
};

double per_second_against(const Run& run, const Run& anchor)
{
    return anchor.recorded_per_second > 0 ? run.recorded_per_second / anchor.recorded_per_second : 0.0;
}

Outcome backup_runs(const std::string& plugin)
{
    const Run quiet = record_for_a_while(plugin, {true, Backups::None, true});
    const Run steady = record_for_a_while(plugin, {true, Backups::Steady, true});
    const Run paused = record_for_a_while(plugin, {true, Backups::Paused, true});
    std::printf("with copies / without: %.3f; with copies that meet the pause / without: %.3f\n",
                per_second_against(steady, quiet), per_second_against(paused, quiet));
    return {std::min(per_second_against(steady, quiet), per_second_against(paused, quiet)),
            quiet.complete && steady.complete && paused.complete};
}

Outcome deletion_runs(const std::string& plugin)
{
    const Run quiet = record_for_a_while(plugin, {false, Backups::None, true, true, false});
    const Run asked = record_for_a_while(plugin, {false, Backups::None, true, true, true});
    std::printf("with deletions / without: %.3f\n", per_second_against(asked, quiet));
    return {per_second_against(asked, quiet), quiet.complete && asked.complete};
}

Outcome plain_runs(const std::string& plugin)
{
    const Run fresh = record_for_a_while(plugin, {false, Backups::None, false});
    const Run grown = record_for_a_while(plugin, {true, Backups::None, false});
    return {std::min(fresh.recorded_per_second, grown.recorded_per_second) / (symbol_count * 1000.0 / interval_ms),
            fresh.complete && grown.complete};
}

enum class Mode { Plain, Backup, Delete };

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: host_bench [--backup | --delete] [--seconds N] [--floor X] [symbol count] "
                              "[plug-in path]\n";
    Mode mode = Mode::Plain;
    double floor = 0;
    int argument = 1;
    for (; argument < argc && std::string(argv[argument]).rfind("--", 0) == 0; ++argument) {
        const std::string option = argv[argument];
        const bool valued = option == "--seconds" || option == "--floor";
        if ((option == "--backup" || option == "--delete") && mode == Mode::Plain) {
            mode = option == "--backup" ? Mode::Backup : Mode::Delete;
        } else if (valued && argument + 1 < argc) {
            const double value = std::atof(argv[++argument]);
            if (value <= 0) {
                std::fprintf(stderr, "%s", usage);
                return 2;
            }
            if (option == "--seconds") {
                measured = std::chrono::seconds(static_cast<int64_t>(value));
            } else {
                floor = value;
            }
        } else {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    symbol_count = mode == Mode::Delete ? 2000 : 1000;
    if (argc > argument && std::isdigit(static_cast<unsigned char>(argv[argument][0]))) {
        symbol_count = std::atoi(argv[argument++]);
        // The first symbol is left out of the counts of --backup and --delete.
        if (symbol_count <= (mode == Mode::Plain ? 0 : 1)) {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    const std::string plugin =
        std::filesystem::absolute(argc > argument ? std::string(argv[argument]) : default_plugin_path()).string();
    if (!std::filesystem::exists(plugin)) {
        std::fprintf(stderr, "plug-in not found: %s\n", plugin.c_str());
        return 2;
    }
    const Outcome outcome = mode == Mode::Backup   ? backup_runs(plugin)
                            : mode == Mode::Delete ? deletion_runs(plugin)
                                                   : plain_runs(plugin);
    std::printf("ratio: %.3f\n", outcome.ratio);
    if (floor > 0 && outcome.ratio < floor) {
        std::fprintf(stderr, "host_bench: ratio %.3f below the floor %.3f\n", outcome.ratio, floor);
        return 1;
    }
    return outcome.complete ? 0 : 1;
}
