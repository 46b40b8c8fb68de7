// The end of recording at shutdown: N symbols (1000 and 5000 unless given),
// each with a history of raw records, get the Stop flag on their newest raw
// value. Per SQLite mode (0, 1 and 5), on two copies of one file:
//  - the plug-in's on_shutdown, from the call to its return, as the host
//    sees it (workers stopped, the open interval committed, the flags set,
//    the connections closed);
//  - the anchor: the flags set as they were before, one update committing by
//    itself per symbol (the look-ups and the update of the store), with the
//    same mode; no worker to stop, nothing to close.
// Prints both times per mode and, last, "ratio: X": the slowest plug-in
// shutdown / the anchor of the same run and mode (below 1 is faster).
//
// usage: shutdown_bench [symbol count ...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "helper/database.h"
#include "historize/historize_db.h"
#include "historize/store_queries.h"
#include "testhost/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string domain = "Bench";
const std::string file = "historize/" + domain + ".historize.db";
constexpr int64_t records_per_symbol = 20;
constexpr int64_t interval_ms = 100;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t count_flags(const std::string& path)
{
    Database db;
    db.open(path, true);
    Query count(db, "SELECT COUNT(*) FROM value WHERE flag = 2");
    int64_t flags = -1;
    if (count.Next()) {
        count >> flags;
    }
    return flags;
}

// The file both runs start from: the schema, the indexes and the history.
bool write_file(int symbols)
{
    Database db;
    db.open(file);
    const VexoSrv::Context context(domain.c_str());
    VexoChronovault::initialize_queries(db, context);
    VexoChronovault::drop_and_create_indexes(db, context);
    const bool written = Bench::write_history(db, symbols, symbols * records_per_symbol,
                                              VexoSrv::Timestamp::now().milliseconds(), interval_ms);
    db.close();
    return written;
}

double plugin_shutdown(int symbols, int mode)
{
    VexoTestHost::TestHost host;
    VexoSrv::initialize_api(&host);
    VexoSrv::Value configuration = Bench::domain_configuration(1000, false);
    configuration.insert_or_update("mode", VexoSrv::Value(mode));
    for (int i = 0; i < symbols; ++i) {
        configuration["historizedSymbolList"].insert(Bench::symbol_name(i), Bench::symbol_entry(interval_ms, 100000));
    }
    host.config().set(domain, "", configuration);
    double elapsed = -1;
    {
        Bench::Recorder recorder(&host);
        if (!recorder.init(host.context(domain)).success()) {
            std::fprintf(stderr, "init failed\n");
            std::exit(2);
        }
        const auto start = Clock::now();
        const VexoSrv::ErrorValue result = recorder.on_shutdown(host.context(domain));
        elapsed = seconds_since(start);
        if (result != VexoSrv::ErrorValue::SUCCESS) {
            std::fprintf(stderr, "on_shutdown answered %d\n", static_cast<int>(result));
        }
    }
    VexoSrv::initialize_api(nullptr);
    return elapsed;
}

// The flags as they were set before: each update commits by itself.
double anchor_shutdown(const std::string& path, int symbols, int mode)
{
    Database db;
    db.open(path);
    db.sqlite_mode(mode);
    const auto start = Clock::now();
    for (int i = 0; i < symbols; ++i) {
        const int64_t value_id = VexoChronovault::query_newest_raw_valueid(
            db, VexoChronovault::query_symboldata_id_by_symbol(db, Bench::symbol_name(i)));
        if (value_id != 0) {
            VexoChronovault::query_value_set_flag(db, value_id, 2);
        }
    }
    const double elapsed = seconds_since(start);
    db.close();
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
        if (counts.back() <= 0) {
            std::fprintf(stderr, "usage: shutdown_bench [symbol count ...]\n");
            return 2;
        }
    }
    if (counts.empty()) {
        counts = {1000, 5000};
    }
    double worst_ratio = 0;
    bool complete = true;
    for (const int symbols : counts) {
        for (const int mode : {0, 1, 5}) {
            Bench::WorkDir work_dir("shutdown_bench");
            if (!write_file(symbols)) {
                std::fprintf(stderr, "writing the history failed\n");
                return 2;
            }
            const std::string anchor_file = "historize/anchor.db";
            std::filesystem::copy_file(file, anchor_file);
            const double plugin = plugin_shutdown(symbols, mode);
            const double anchor = anchor_shutdown(anchor_file, symbols, mode);
            const int64_t plugin_flags = count_flags(file);
            const int64_t anchor_flags = count_flags(anchor_file);
            complete = complete && plugin_flags == symbols && anchor_flags == symbols;
            std::printf("%d symbols, mode %d: on_shutdown %.3f s (%lld flags); anchor, a commit per symbol, %.3f s "
                        "(%lld flags)\n",
                        symbols, mode, plugin, static_cast<long long>(plugin_flags), anchor,
                        static_cast<long long>(anchor_flags));
            if (anchor > 0 && plugin / anchor > worst_ratio) {
                worst_ratio = plugin / anchor;
            }
        }
    }
    std::printf("ratio: %.3f\n", worst_ratio);
    return complete ? 0 : 1;
}
