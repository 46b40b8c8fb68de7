#include "historize/structure_tree.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <vector>

#include "helper/symbol_path.h"
#include "historize/detached_rows.h"
#include "historize/entry_settings.h"
#include "historize/store_queries.h"
#include "statement.h"
#include "store_log.h"
#include "structure_statements.h"

namespace VexoChronovault {

namespace {

const char* const PATH_SEPARATOR = "::";

std::vector<int64_t> select_ids(Database& db, const char* sql, int64_t key)
{
    Query query(db, sql);
    query << key;
    std::vector<int64_t> ids;
    while (query.Next()) {
        int64_t id = 0;
        query >> id;
        ids.push_back(id);
    }
    // Only SQLITE_DONE ends the rows; taken for an empty answer, anything
    // else would let a removal drop records and keep their value rows.
    if (query.last_result() != SQLITE_DONE)
        throw HistorizeException(DATABASE);
    return ids;
}

// Runs a delete bound with one id; whether it succeeded (a statement that did
// not prepare fails).
bool run_delete(Query& statement, int64_t id)
{
    if (statement.last_result() != 0)
        return false;
    statement << id;
    return statement.Exec(ExecMode::Reset);
}

// Removes the first occurrence of `prefix` followed by the path separator.
std::string without_prefix(std::string path, const std::string& prefix)
{
    const std::string marker = prefix + PATH_SEPARATOR;
    const size_t at = path.find(marker);
    if (at != std::string::npos)
        path.erase(at, marker.size());
    return path;
}

} // namespace

void write_structure(StructureStatements& statements, const VexoSrv::Value& value, const std::string& name,
                     uint64_t archive, bool update, std::optional<int32_t> parent_id, const std::string& path)
{
    const int32_t type = static_cast<int32_t>(value.type());
    int64_t id = statements.entry(name, type, archive, parent_id, path, update);
    if (update && id == 0)  // a node the stored tree lacks: the type grew a member
        id = statements.entry(name, type, archive, parent_id, path, false);
    const int32_t child_parent = static_cast<int32_t>(id);
    const std::string& base = path.empty() ? name : path;

    switch (value.type()) {
    case VexoSrv::ValueType::Map:
    case VexoSrv::ValueType::Struct:
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::string child_path = base;
            VexoSrv::append_path(child_path, it.name(), value.type());
            write_structure(statements, it.value(), it.name(), archive, update, child_parent, child_path);
        }
        break;
    case VexoSrv::ValueType::Vector:
        for (size_t i = 0; i < value.size(); ++i) {
            std::string child_path = base;
            VexoSrv::append_path(child_path, static_cast<uint64_t>(i));
            write_structure(statements, value[i], std::to_string(i), archive, update, child_parent, child_path);
        }
        break;
    default:
        break;
    }
}

void insert_structure(Database& db, const VexoSrv::Value& value, const std::string& name, uint64_t archive,
                      bool update, std::optional<int32_t> parent_id, const std::string& path)
{
    StructureStatements statements(db);
    write_structure(statements, value, name, archive, update, parent_id, path);
}

void insert_member_structure(Database& db, const VexoSrv::Value& value, const std::string& name, uint64_t archive,
                             std::optional<int64_t> parent_value_id, const std::string& path)
{
    // The parent's type row: the one its value row of this tree refers to,
    // or the symbol's root row of the archive.
    const int64_t parent =
        parent_value_id
            ? lookup<int64_t>(db, "SELECT structureid FROM value WHERE id = ?", *parent_value_id)
            : lookup<int64_t>(db,
                              "SELECT id FROM structure WHERE symbol = ? AND archived = ? AND parentid IS NULL "
                              "ORDER BY id DESC LIMIT 1",
                              VexoSrv::name_from_path(path.c_str()), archive);
    if (parent == 0)
        return;
    insert_structure(db, value, name, archive, false, static_cast<int32_t>(parent), path);
}

int32_t delete_subsymbols_value(int64_t root_id, Query& delete_by_root, Query& delete_by_id, bool structured)
{
    if (structured && !run_delete(delete_by_root, root_id))
        return DATABASE;
    return run_delete(delete_by_id, root_id) ? SUCCESS : DATABASE;
}

bool is_structure_type(int32_t type)
{
    return type == static_cast<int32_t>(VexoSrv::ValueType::Vector) ||
           type == static_cast<int32_t>(VexoSrv::ValueType::Map) ||
           type == static_cast<int32_t>(VexoSrv::ValueType::Struct);
}

bool is_structure(Database& db, const std::string& symbol)
{
    return is_structure_type(query_structure_symbol_type(db, symbol));
}

std::string extract_historize_symbol(std::string path)
{
    return without_prefix(std::move(path), "historizedSymbolList");
}

std::string extract_server_symbol(std::string path)
{
    path = without_prefix(std::move(path), "SYMBOLS");
    const size_t cut = path.find_first_of(PATH_SEPARATOR);
    return cut == std::string::npos ? path : path.substr(0, cut);
}

namespace {

// A removal that an outside reader keeps busy is tried this often.
constexpr int removal_attempts = 3;
constexpr auto removal_retry_pause = std::chrono::milliseconds(50);

// Every row the step touches, or none: it runs under a savepoint, so a
// statement that fails half way (a busy file, a refused delete) never leaves
// records without their value rows or value rows without their record, also
// inside a transaction that the caller commits later. Tried a few times;
// MSG_DELETE_FAILED names the symbol when no attempt succeeded.
template <typename Step>
int32_t remove_in_attempts(Database& db, const std::string& symbol, const char* savepoint, Step step)
{
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(removal_retry_pause);
        try {
            in_savepoint(db, savepoint, step);
            return SUCCESS;
        } catch (const HistorizeException&) {
        } catch (const InvalidArgumentException&) {
        }
    }
    log_store_error("VexoChronovault", "MSG_DELETE_FAILED", symbol);
    return DATABASE;
}

} // namespace

int32_t remove_symbol_from_db(Database& db, const std::string& symbol)
{
    return remove_in_attempts(db, symbol, "remove_symbol", [&] {
        // One pass per archive of the symbol, newest first; a pass that
        // removed nothing (an id that no longer names its row) ends the walk.
        int32_t id = query_symboldata_id_by_symbol(db, symbol);
        while (true) {
            delete_symbol_from_value_db(db, symbol, id);
            query_record_delete_symbol(db, id);
            query_symboldata_delete_symbolid(db, static_cast<uint64_t>(id));
            const int32_t next = query_symboldata_id_by_symbol(db, symbol);
            if (next == 0 || next == id)
                break;
            id = next;
        }
        delete_symbol_from_structure_db(db, symbol);
    });
}

int32_t detach_symbol_rows(Database& db, const std::string& symbol)
{
    // What the removal above takes, made unreachable by its name: the
    // series rows of every archive bear the detached name, and the newest
    // type tree goes, so the name's next value starts a series of its own.
    return remove_in_attempts(db, symbol, "detach_symbol", [&] {
        delete_symbol_from_structure_db(db, symbol);
        write_or_throw(db, "UPDATE symboldata SET symbol = ? WHERE symbol = ?;", detached_name(symbol), symbol);
    });
}

void delete_symbol_from_value_db(Database& db, const std::string& symbol, int32_t symbol_id)
{
    const bool structured = is_structure(db, symbol);
    Query delete_by_root(db, "DELETE FROM value WHERE root_valueid = ?;");
    Query delete_by_id(db, "DELETE FROM value WHERE id = ?;");
    for (int64_t value_id : select_ids(db, "SELECT valueid FROM record WHERE symbolid = ?;", symbol_id)) {
        if (delete_subsymbols_value(value_id, delete_by_root, delete_by_id, structured) != SUCCESS)
            throw HistorizeException(DATABASE);
    }
}

void delete_symbol_from_structure_db(Database& db, const std::string& symbol)
{
    Query query(db, "SELECT id FROM structure WHERE symbol = ? AND parentid IS NULL ORDER BY archived DESC LIMIT 1");
    query << symbol;
    if (!query.Next())
        return;
    int64_t id = 0;
    query >> id;
    query.Reset();
    delete_by_struct_id_from_structure_db(db, id);
}

void delete_by_struct_id_from_structure_db(Database& db, int64_t id)
{
    // Children first, so that no row is left whose parent is gone.
    for (int64_t child : select_ids(db, "SELECT id FROM structure WHERE parentid = ?;", id))
        delete_by_struct_id_from_structure_db(db, child);
    Query remove(db, "DELETE FROM structure WHERE id = ?;");
    if (!run_delete(remove, id))
        throw HistorizeException(DATABASE);
}

void delete_invalid_structure_entries(Database& db)
{
    std::vector<std::string> symbols;
    {
        Query query(db,
                    "SELECT symbol FROM structure WHERE parentid IS NULL GROUP BY symbol, archived HAVING COUNT(*) > 1");
        while (query.Next()) {
            std::string symbol;
            query >> symbol;
            symbols.push_back(symbol);
        }
    }
    for (const std::string& symbol : symbols) {
        Query remove(db,
                     "DELETE FROM structure WHERE symbol = ? AND archived = 0  AND type = 0 AND parentid IS NULL");
        remove << symbol;
        remove.Exec(ExecMode::Reset);
    }
}

std::string obtain_symbol_with_shortest_interval(const VexoSrv::Value& config)
{
    const VexoSrv::Value& list = config["historizedSymbolList"];
    std::string result;
    if (!list.isset() || list.empty())
        return result;
    int64_t best = 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const VexoSrv::Value& entry = it.value();
        if (!entry["recordingEnabled"].get_bool())
            continue;
        // An entry refused at its own notification records with other
        // values or not at all: its figures would choose a symbol whose rows
        // never reach the threshold.
        const std::optional<int64_t> interval = interval_ms(entry["interval"]);
        const std::optional<EntryCounts> counts = entry_counts(entry);
        if (!interval || !counts)
            continue;
        const int64_t product = *interval * static_cast<int64_t>(counts->max_entries);
        if (best == 0 || product < best) {
            result = it.name();
            best = product;
        }
    }
    return result;
}

} // namespace VexoChronovault
