#pragma once
// The real plug-in in the test host, driven the way the server drives it:
// configuration notifications start the store loops, requests arrive as
// command groups, and the database is read from outside through its file.

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testhost/scenario_host.h"
#include "core_fixture.h"
#include "testhost/request_builder.h"

namespace EndToEnd {

using CoreTest::domain_configuration;
using CoreTest::eventually;
using CoreTest::test_domain;

inline std::string entry_path(const std::string& symbol) { return "historizedSymbolList::" + symbol; }

// One historizedSymbolList entry whose row limit never stands in the way of
// a trend-line request.
inline VexoSrv::Value entry(int64_t interval_ms, int32_t max_entries, bool recording_enabled = true)
{
    VexoSrv::Value settings = CoreTest::symbol_entry(interval_ms, max_entries, recording_enabled);
    settings.insert_or_update("rowLimit", VexoSrv::Value(100000));
    return settings;
}

// The shortest time that `gaps` consecutive gaps between the read times span.
// A loop arms its next tick only once a tick has ended, at a due time at
// least one interval after the previous one, so the reads two gaps apart are
// at least one interval apart however late a loaded machine runs the ticks;
// a single gap has no such floor, since a late tick shortens the gap after it.
inline int64_t shortest_span(const std::vector<int64_t>& times, size_t gaps)
{
    int64_t shortest = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i + gaps < times.size(); ++i) {
        shortest = std::min(shortest, times[i + gaps] - times[i]);
    }
    return shortest;
}

// The write value of "GetTrendLineData" or "GetTrendLineWindow" for one axis.
inline VexoSrv::Value trend_write(VexoSrv::Value start, VexoSrv::Value end, const std::string& symbol)
{
    VexoSrv::Value write(VexoSrv::ValueType::Map);
    write.insert("xAxisStart", start);
    write.insert("xAxisEnd", end);
    write.insert("displayWidth", VexoSrv::Value(400));
    VexoSrv::Value axis(VexoSrv::ValueType::Map);
    axis.insert("symbol", VexoSrv::Value(symbol));
    VexoSrv::Value axes(VexoSrv::ValueType::Vector);
    axes.push_back(axis);
    write.insert("yAxes", axes);
    return write;
}

// The write value of "DeleteDatabaseEntries"; an empty name deletes everything.
inline VexoSrv::Value delete_write(const std::string& symbol, bool disable_recording = false)
{
    VexoSrv::Value write(VexoSrv::ValueType::Struct);
    write.insert("symbolName", VexoSrv::Value(symbol));
    write.insert("disableRecording", VexoSrv::Value(disable_recording));
    return write;
}

// A simulated symbol that answers 1.0, 2.0, 3.0, ... one per read.
inline VexoTestHost::Generator rising()
{
    return [](uint64_t read) { return VexoSrv::Value(static_cast<double>(read + 1)); };
}

// The scenario host, counting the reads of a whole list (the extension's
// configuration, the server's SYMBOLS) that each thread makes.
class CountingHost : public VexoHost::ScenarioHost {
public:
    VexoSrv::Value get_config_value(const VexoSrv::Context& context, const char* path) override
    {
        const std::string text = path != nullptr ? path : "";
        if (text.empty() || text == "SYMBOLS") {
            std::lock_guard<std::mutex> lock(reads_mutex);
            ++whole_reads[std::this_thread::get_id()];
        }
        return VexoHost::ScenarioHost::get_config_value(context, path);
    }

    size_t whole_reads_of_this_thread()
    {
        std::lock_guard<std::mutex> lock(reads_mutex);
        return whole_reads[std::this_thread::get_id()];
    }

    size_t whole_reads_of_every_thread()
    {
        std::lock_guard<std::mutex> lock(reads_mutex);
        size_t all = 0;
        for (const auto& [thread, reads] : whole_reads) {
            all += reads;
        }
        return all;
    }

private:
    std::mutex reads_mutex;
    std::map<std::thread::id, size_t> whole_reads;
};

class PluginRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        VexoTestHost::fail_test_on_violation(host);
        // VEXO_ECHO=1 shows the plug-in's log messages while a test runs.
        host.log().set_echo(getenv("VEXO_ECHO") != nullptr);
    }

    void TearDown() override
    {
        if (started && !host.is_shut_down()) {
            host.shutdown();
        }
        host.unload();
    }

    // Starts the plug-in on `configuration` as the test left it.
    void start()
    {
        host.config().set(domain, "", configuration);
        ASSERT_EQ(host.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(host.init(domain), VexoSrv::ErrorValue::SUCCESS);
        started = true;
    }

    // Adds the symbol to the server and its entry to the list, which starts
    // (or joins) the loop of its domain and interval.
    VexoSrv::ResultPair historize(const std::string& symbol, int64_t interval_ms, int32_t max_entries = 1000,
                                  VexoTestHost::Generator generator = rising(), const std::string& symbol_domain = "PLC1")
    {
        host.add_symbol(symbol, symbol_domain, std::move(generator));
        return host.change_config(domain, entry_path(symbol), entry(interval_ms, max_entries));
    }

    VexoTestHost::RequestBuilder requests() const { return VexoTestHost::RequestBuilder(domain); }

    VexoSrv::CommandGroup request(const VexoTestHost::RequestBuilder& builder)
    {
        VexoSrv::CommandGroup group = builder.build();
        host.request(domain, group);
        return group;
    }

    // The first column of the first row from outside; -1 without a row.
    int64_t scalar(const std::string& sql)
    {
        CoreTest::OutsideConnection outside(CoreTest::database_file(domain));
        return outside.scalar(sql);
    }

    std::vector<double> column(const std::string& sql)
    {
        CoreTest::OutsideConnection outside(CoreTest::database_file(domain));
        return outside.column(sql);
    }

    int64_t raw_records(const std::string& symbol)
    {
        return scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                      "WHERE record.filter = 0 AND symboldata.symbol = '" + symbol + "'");
    }

    // The read times of the symbol's raw records, oldest first.
    std::vector<int64_t> read_times(const std::string& symbol)
    {
        CoreTest::OutsideConnection outside(CoreTest::database_file(domain));
        return outside.integers("SELECT record.updated FROM record JOIN symboldata ON symboldata.rowid = "
                                "record.symbolid WHERE record.filter = 0 AND symboldata.symbol = '" +
                                symbol + "' ORDER BY record.updated");
    }

    bool records_reach(const std::string& symbol, int64_t count)
    {
        return eventually([&] { return raw_records(symbol) >= count; });
    }

    // Rows that break the links between the tables, summed over every check,
    // once the plug-in is shut down: while it runs, a commit may fall between
    // the rows of one value.
    int64_t broken_links_after_shutdown()
    {
        if (started && !host.is_shut_down()) {
            host.shutdown();
        }
        int64_t broken = 0;
        for (const char* check : CoreTest::integrity_checks) {
            broken += scalar(check);
        }
        return broken;
    }

    // The extension's domain; set before SetUp to run under another one.
    std::string domain = test_domain;
    VexoSrv::Value configuration = domain_configuration(50);
    CoreTest::ScopedWorkDir work_dir;
    CountingHost host;
    bool started = false;
};

} // namespace EndToEnd
