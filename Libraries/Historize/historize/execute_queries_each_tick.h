#pragma once
// What one store loop does to the file on every tick, as named operations:
// the rows a tick writes, what a ring trim and a removal need, the symboldata
// counts and the structure look-ups. The statements behind them are prepared
// once on the main connection when the loop is built and reused by each call,
// which binds, steps and resets; their texts and columns stay inside the store.
//
// Thread safety: owned by one loop (through a shared pointer held by its
// timer callbacks, which run one at a time); never shared between loops.
// Failures: a write whose statement fails reports false. A statement that
// did not prepare stays blocked, and binding or reading it throws
// InvalidArgumentException, unless an operation says otherwise; so does a
// failed bind or step. A look-up with no row gives its stated default.
// Must be destroyed before the connection is closed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "historize/series_row.h"

class Database;
struct TickStatements;
namespace VexoSrv { class Value; }

namespace VexoChronovault {

struct ValueRow;

// A record row: which value tree it points at, whose and of which code.
struct RecordRow {
    int64_t valueid = 0;
    int32_t symbol_id = 0;
    int64_t updated_ms = 0;
    uint32_t filter = 0;
    int64_t archive = 0;
};

// A record of the ring and the value tree it points at.
struct OldRecord {
    int64_t id = 0;
    int64_t value_id = 0;
};

// What the structure check of a symbol compares with the value just read.
struct StoredStructure {
    int32_t root_type = 0;           // type of the newest root structure row
    int32_t symboldata_archive = 0;  // newest archive of its symboldata rows; 0 when none
    int32_t structure_archive = 0;   // newest archive of its root structure rows; 0 when none
};

} // namespace VexoChronovault

class ExecuteQueriesEachTick {
public:
    explicit ExecuteQueriesEachTick(Database& db);
    ~ExecuteQueriesEachTick();

    ExecuteQueriesEachTick(const ExecuteQueriesEachTick&) = delete;
    ExecuteQueriesEachTick& operator=(const ExecuteQueriesEachTick&) = delete;

    // Rows a tick writes; false when the statement failed. The id of an
    // inserted row is the connection's insert_id.
    bool insert_value_row(const VexoChronovault::ValueRow& row);
    bool insert_record(const VexoChronovault::RecordRow& row);
    // Rewrites record `id` in place (a ring's overwrite); false also when the
    // statement did not prepare.
    bool update_record(int64_t id, const VexoChronovault::RecordRow& row);

    // The ring of a symbol's archive, oldest first (by updated, then id).
    std::vector<VexoChronovault::OldRecord> oldest_records(int32_t symbol_id, int64_t archive, int64_t rows);
    std::vector<int64_t> oldest_value_ids(int32_t symbol_id, int64_t archive, int64_t rows);
    // Deletes the `rows` oldest records of the symbol's archive, and no
    // other symbol's; false when the statement failed.
    bool delete_oldest_records(int32_t symbol_id, int64_t archive, int64_t rows);
    // Records of every code; 0 when none.
    int32_t record_count(int32_t symbol_id, int64_t archive);
    int32_t raw_record_count(int32_t symbol_id, int64_t archive);
    // Whether a record of the symbol's archive points at the value row.
    bool has_record_of_value(int32_t symbol_id, int64_t archive, int64_t value_id);
    // Deletes a value tree: its members (when structured) and its root row.
    // SUCCESS, or DATABASE when a delete failed.
    int32_t remove_value_tree(int64_t root_id, bool structured);

    // The symboldata row of the symbol's newest archive; 0 when none. A
    // statement that did not prepare throws HistorizeException(DATABASE).
    int32_t symboldata_id(const std::string& symbol);
    // The symbol's current series, id and archive from that one row; a
    // symbol id of 0 when it has none. Throws as symboldata_id does.
    VexoChronovault::SeriesRow current_series(const std::string& symbol);
    // symboldata of (symbol, archive): its count, nothing without a row.
    std::optional<int32_t> symboldata_count(const std::string& symbol, int64_t archive);
    bool has_symboldata_row(const std::string& symbol, int64_t archive);
    // Adds to the count of the row with the symbol id, in that archive only;
    // false when the statement failed (the connection's `changed` says
    // whether a row moved).
    bool add_to_symboldata_count(int32_t increment, int32_t symbol_id, int64_t archive);
    bool set_symboldata_count(int32_t count, const std::string& symbol, int64_t archive);
    // Adds the row of (symbol, archive) with the count.
    bool add_symboldata_row(const std::string& symbol, int32_t count, int64_t archive);

    // Type of the symbol's newest root structure row; 0 when none.
    int32_t root_type(const std::string& symbol);
    // Nothing when the symbol has no root structure row. A statement that
    // did not prepare throws HistorizeException(DATABASE), as a one-off
    // look-up does.
    std::optional<VexoChronovault::StoredStructure> stored_structure(const std::string& symbol);
    // Id of a member's structure row in the archive; 0 when none.
    int64_t structure_id_by_path(const std::string& path, int64_t archive);
    // Writes the symbol's type tree for `value` in the archive, as
    // insert_structure (structure_tree.h) does for a root, with statements
    // prepared once for the loop.
    void insert_structure(const VexoSrv::Value& value, const std::string& symbol, uint64_t archive, bool update);

    // The statements themselves, for the store's own code and tests: the
    // type is complete only inside the store.
    TickStatements& statements() { return *prepared; }

private:
    std::unique_ptr<TickStatements> prepared;
};
