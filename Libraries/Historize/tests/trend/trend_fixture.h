#pragma once
// Test fixtures of the trend-line and diagnostics tests: a historize database
// filled row by row with chosen times, filters, flags and results (so the
// tests do not depend on the recording path), a host that answers the
// configuration and access checks, and builders of requests and readers of
// replies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VexoSrvExtApi.h"
#include "helper/database.h"
#include "historize/accepted_counts.h"
#include "historize/historize_errors.h"

namespace trend_test {

// No counts accepted in this process: requests read the entries' own counts.
inline const VexoChronovault::AcceptedCounts no_counts{};

// Filter codes as recording writes them.
enum Code : int32_t {
    RAW = 0,
    SECOND_MIN = 1, SECOND_MAX = 2,
    MINUTE_AVG = 3, MINUTE_MIN = 4, MINUTE_MAX = 5,
    HOUR_AVG = 6, HOUR_MIN = 7, HOUR_MAX = 8,
    DAY_AVG = 9, DAY_MIN = 10, DAY_MAX = 11,
};

// One record row with its root value row.
struct Row {
    int64_t updated = 0;
    double value = 0.0;
    int32_t result = 0;
    int32_t flag = 0;
    int32_t filter = RAW;
};

// A historize database with the store's schema, in memory or in a file.
class HistorizeDb {
public:
    // An empty path opens ":memory:".
    explicit HistorizeDb(const std::string& path = std::string());
    ~HistorizeDb();

    Database& db() { return database; }
    const std::string& path() const { return file; }

    // A symboldata row; returns its rowid (the symbol id of the records).
    int32_t add_symbol(const std::string& symbol, uint64_t archive = 0);
    // One record row and its value row; returns the value row id.
    int64_t add_row(int32_t symbol_id, const Row& row, uint64_t archive = 0);
    void add_rows(int32_t symbol_id, const std::vector<Row>& rows, uint64_t archive = 0);
    // A structure row; returns its id. An empty path stores NULL (a root row).
    int64_t add_structure(const std::string& name, int32_t type, const std::string& path,
                          std::optional<int64_t> parent = std::nullopt, uint64_t archive = 0);
    // One record of a structured symbol: a root value row and one member row
    // per structure id with the member's value, all with `flag`, as recording
    // writes them; returns the root row's id.
    int64_t add_tree(int32_t symbol_id, int64_t updated, int32_t filter,
                     const std::map<int64_t, double>& members, uint64_t archive = 0, int32_t flag = 0);
    void execute(const std::string& sql);
    int64_t count(const std::string& sql);

private:
    std::string file;
    Database database;
};

// A host that answers configuration reads and access checks from tables.
class FakeHost : public VexoSrv::IVexoSrvExtHost {
public:
    // The extension's domain configuration (a Struct).
    VexoSrv::Value config{VexoSrv::ValueType::Struct};
    // Host results and command results of the access check, by symbol name.
    std::map<std::string, VexoSrv::ErrorValue> host_results;
    std::map<std::string, VexoSrv::ErrorValue> command_results;
    std::vector<std::string> checked_symbols;

    // A "historizedSymbolList" entry.
    void configure_symbol(const std::string& symbol, int32_t row_limit, int64_t interval_ms = 1000,
                          int32_t max_entries = 1000, bool recording = true);

    VexoSrv::ErrorValue send_log_message(const VexoSrv::Context&, const VexoSrv::Message&) override;
    VexoSrv::ErrorValue reserved_slot_1() override;
    VexoSrv::ErrorValue reserved_slot_2() override;
    VexoSrv::ErrorValue reserved_slot_3() override;
    VexoSrv::ErrorValue execute_command_group(const VexoSrv::Context&, VexoSrv::CommandGroup&) override;
    VexoSrv::ErrorValue execute_command(const VexoSrv::Context& context, VexoSrv::Command& command) override;
    VexoSrv::ErrorValue reserved_slot_6() override;
    VexoSrv::ErrorValue register_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvListener*) override;
    VexoSrv::ErrorValue reserved_slot_8() override;
    VexoSrv::ErrorValue register_config_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvConfigListener*,
                                                 const VexoSrv::Value&) override;
    VexoSrv::ErrorValue register_domain_config_listener(const VexoSrv::Context&, const char*,
                                                        VexoSrv::IVexoSrvConfigListener*,
                                                        const VexoSrv::Value&) override;
    VexoSrv::ErrorValue unregister_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvListener*) override;
    VexoSrv::ErrorValue reserved_slot_12() override;
    VexoSrv::ErrorValue reserved_slot_13() override;
    VexoSrv::ErrorValue set_config_value(const VexoSrv::Context&, const char*, const VexoSrv::Value&) override;
    VexoSrv::Value get_config_value(const VexoSrv::Context& context, const char* path) override;
    VexoSrv::ErrorValue reserved_slot_16() override;
};

// One end of a request window: milliseconds as a Timestamp, a Timespan, a
// keyword or any other value.
VexoSrv::Value at_ms(int64_t ms);
VexoSrv::Value span_ms(int64_t ms);

// A trend-line write value.
VexoSrv::Value request(const VexoSrv::Value& start, const VexoSrv::Value& end,
                       const std::vector<std::string>& symbols, std::optional<int32_t> width = std::nullopt);

// A point of the reply as text: "x=<ms> y=<value>" or "x=<ms> error=<code>",
// with " flags=<flag>" when flagged; the form the model script prints.
std::string point_text(const VexoSrv::Value& point);
// The points of every axis of a "GetTrendLineData" reply.
std::vector<std::vector<std::string>> axes_text(const VexoSrv::Value& reply);

// The extension error code of what the call throws: 0 when it returns, -1
// for a cancellation, -2 for a statement failure.
template <typename Call>
int32_t error_of(Call&& call)
{
    try {
        call();
    } catch (const VexoChronovault::HistorizeException& e) {
        return e.error_value();
    } catch (const VexoChronovault::CancelRunException&) {
        return -1;
    } catch (const DatabaseException&) {
        return -2;
    }
    return 0;
}

} // namespace trend_test
