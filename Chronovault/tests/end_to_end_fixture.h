#pragma once
// The real plug-in in the test host, driven the way the server drives it:
// configuration notifications start the store loops, requests arrive as
// command groups, and the database is read from outside through its file.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "cli/scenario_host.h"
#include "core_fixture.h"
#include "testhost/request_builder.h"

namespace EndToEnd {

using CoreTest::domain_configuration;
using CoreTest::eventually;
using CoreTest::symbol_entry;
using CoreTest::test_domain;

inline std::string entry_path(const std::string& symbol) { return "historizedSymbolList::" + symbol; }

// A simulated symbol that answers 1.0, 2.0, 3.0, ... one per read.
inline VexoTestHost::Generator rising()
{
    return [](uint64_t read) { return VexoSrv::Value(static_cast<double>(read + 1)); };
}

class PluginRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        VexoTestHost::fail_test_on_violation(host);
        host.config().set(test_domain, "", configuration);
    }

    void TearDown() override
    {
        if (started && !host.is_shut_down()) {
            host.shutdown();
        }
        host.unload();
    }

    void start()
    {
        ASSERT_EQ(host.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(host.init(test_domain), VexoSrv::ErrorValue::SUCCESS);
        started = true;
    }

    // Adds the symbol to the server and its entry to the list, which starts
    // (or joins) the loop of its domain and interval.
    VexoSrv::ResultPair historize(const std::string& symbol, int64_t interval_ms, int32_t max_entries = 1000,
                                  VexoTestHost::Generator generator = rising(), const std::string& domain = "PLC1")
    {
        host.add_symbol(symbol, domain, std::move(generator));
        return host.change_config(test_domain, entry_path(symbol), symbol_entry(interval_ms, max_entries));
    }

    VexoSrv::CommandGroup request(const VexoTestHost::RequestBuilder& builder)
    {
        VexoSrv::CommandGroup group = builder.build();
        host.request(test_domain, group);
        return group;
    }

    // The first column of the first row from outside; -1 without a row.
    int64_t scalar(const std::string& sql)
    {
        CoreTest::OutsideConnection outside(CoreTest::database_file());
        return outside.scalar(sql);
    }

    std::vector<double> column(const std::string& sql)
    {
        CoreTest::OutsideConnection outside(CoreTest::database_file());
        std::vector<double> values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(outside.db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                values.push_back(sqlite3_column_double(statement, 0));
            }
        }
        sqlite3_finalize(statement);
        return values;
    }

    int64_t raw_records(const std::string& symbol)
    {
        return scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                      "WHERE record.filter = 0 AND symboldata.symbol = '" + symbol + "'");
    }

    bool records_reach(const std::string& symbol, int64_t count)
    {
        return eventually([&] { return raw_records(symbol) >= count; });
    }

    // Rows that break the links between the tables, summed over every check.
    int64_t broken_links()
    {
        int64_t broken = 0;
        for (const char* check : CoreTest::integrity_checks) {
            broken += scalar(check);
        }
        return broken;
    }

    VexoSrv::Value configuration = domain_configuration(50);
    CoreTest::ScopedWorkDir work_dir;
    VexoHost::ScenarioHost host;
    bool started = false;
};

} // namespace EndToEnd
