// The cost of one tick on the ring path against the length of the ring.
//
// One scalar symbol at 1 s whose ring is full: every tick writes its value
// over the oldest record. The ring is filled with 1,000 and with 1,000,000
// records (plain SQL, in memory), then 2000 ticks go through the extension's
// own recording of one read. A tick that walks the ring costs in proportion
// to its length; one that does not costs the same for both.
//
// Prints the time per tick of both rings and, last, "ratio: X": short ring /
// long ring per tick (1 when the length of the ring does not matter).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "chronovault/VexoChronovault.h"
#include "helper/query.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "bench_support.h"
#include "testhost/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t interval_ms = 1000;
constexpr int ticks = 2000;
const std::string domain = "Bench";
const std::string symbol = "Level";

VexoSrv::Value symbol_list(int32_t max_entries)
{
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert(symbol, Bench::symbol_entry(interval_ms, max_entries));
    return list;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "ring_bench: %s failed\n", what);
        std::exit(1);
    }
}

// Milliseconds per tick on a full ring of `length` records.
double per_tick_ms(int32_t length)
{
    VexoTestHost::TestHost host;
    host.config().set(domain, "", Bench::domain_configuration(3600000, true));
    VexoSrv::initialize_api(&host);
    Bench::Recorder recorder(&host);
    check(recorder.init(host.context(domain)).success(), "init");

    recorder.symboldata_add_update_entry(symbol);
    VexoChronovault::HistorizeSymbolData data;
    data.set_data(recorder.database, symbol_list(length), symbol);
    data.is_new = false;
    {
        Query value(recorder.database, "INSERT INTO value (value, flag, result) VALUES (?, 0, 0)");
        Query record(recorder.database, "INSERT INTO record (valueid, symbolid, updated, filter, archived) "
                                        "VALUES (last_insert_rowid(), ?, ?, 0, 0)");
        for (int32_t i = 0; i < length; ++i) {
            value << static_cast<double>(i);
            check(value.Exec(ExecMode::Reset), "filling values");
            record << data.symbol_id << static_cast<int64_t>(i) * interval_ms;
            check(record.Exec(ExecMode::Reset), "filling records");
        }
        Query count(recorder.database, "UPDATE symboldata SET count = ? WHERE rowid = ?");
        count << length << data.symbol_id;
        check(count.Exec(ExecMode::Reset), "setting the count");
    }

    auto queries = std::make_shared<ExecuteQueriesEachTick>(recorder.database);
    VexoChronovault::RecordData record_data;
    record_data.ticks.set_ticks(interval_ms);
    const int64_t start_ms = static_cast<int64_t>(length + 1) * interval_ms;
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        VexoSrv::Command command(symbol);
        const VexoSrv::Value value(static_cast<double>(i % 100));
        command.set_read_value(value);
        ++data.tick_count;
        const auto time = VexoSrv::Timestamp::from_milliseconds(start_ms + i * interval_ms);
        check(recorder.recording(queries, data, command, record_data, time) == 0, "recording");
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    recorder.on_shutdown(host.context(domain));
    return elapsed / ticks;
}

} // namespace

int main()
{
    const double short_ring = per_tick_ms(1000);
    const double long_ring = per_tick_ms(1000000);
    std::printf("ring of 1,000 records:     %.4f ms per tick\n", short_ring);
    std::printf("ring of 1,000,000 records: %.4f ms per tick\n", long_ring);
    std::printf("ratio: %.3f\n", short_ring / long_ring);
    return 0;
}
