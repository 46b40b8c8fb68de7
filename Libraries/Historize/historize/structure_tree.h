#pragma once
// A symbol's type tree in `structure` and its value trees in `value`: writing
// the type tree, deleting value trees, structure trees and everything stored
// for a symbol, start-up clean-up, and small configuration path helpers.
//
// Failures: statement failures throw HistorizeException(DATABASE) unless a
// function says it reports them by result; failed binds throw
// InvalidArgumentException. remove_symbol_from_db logs and returns 12 instead.
// Thread safety: no locks; the caller serialises through its connection.

#include <cstdint>
#include <optional>
#include <string>

#include "VexoSrvExtData.h"

class Database;
class Query;

namespace VexoChronovault {

// Writes the node of `value` named `name` and, recursively, its members and
// elements. With `update` the types of the existing rows of the same nodes
// are rewritten (a node that has no row yet is inserted).
void insert_structure(Database& db, const VexoSrv::Value& value, const std::string& name, uint64_t archive,
                      bool update, std::optional<int32_t> parent_id, const std::string& path);

// Writes the type rows of a member that the stored tree of the archive lacks
// (a map key or a vector element that first comes with a later value), and
// of its own members, below the parent's row: the row that the parent's value
// row `parent_value_id` refers to, or, without one, the symbol's root row of
// the archive (the symbol named by `path`). Nothing when that row is missing.
void insert_member_structure(Database& db, const VexoSrv::Value& value, const std::string& name, uint64_t archive,
                             std::optional<int64_t> parent_value_id, const std::string& path);

// Deletes one value tree by its root row id with the caller's two statements
// ("DELETE FROM value WHERE root_valueid = ?;", "DELETE FROM value WHERE id = ?;").
// 0, or 12 when a delete failed (the root row then stays).
int32_t delete_subsymbols_value(int64_t root_id, Query& delete_by_root, Query& delete_by_id, bool structured);

// Whether a host value type number is a vector, map or struct.
bool is_structure_type(int32_t type);
// Whether the symbol's newest root structure row is a vector, map or struct.
bool is_structure(Database& db, const std::string& symbol);

std::string extract_historize_symbol(std::string path);
std::string extract_server_symbol(std::string path);

// Deletes every archive's records and value rows and symboldata rows of the
// symbol, then its newest structure tree. 0, or 12 after a logged failure.
int32_t remove_symbol_from_db(Database& db, const std::string& symbol);
void delete_symbol_from_value_db(Database& db, const std::string& symbol, int32_t symbol_id);
void delete_symbol_from_structure_db(Database& db, const std::string& symbol);
void delete_by_struct_id_from_structure_db(Database& db, int64_t id);
// Removes empty (type 0, archive 0) root rows of symbols that have another
// root row in the same archive.
void delete_invalid_structure_entries(Database& db);

// The recording-enabled historizedSymbolList entry with the smallest
// interval x maxEntries; the first on a tie; empty when there is none.
// Entries whose interval or counts are refused (entry_settings.h) take no part.
std::string obtain_symbol_with_shortest_interval(const VexoSrv::Value& config);

} // namespace VexoChronovault
