#pragma once
// The statements that write a symbol's type tree, each prepared on its first
// use (or all at once by prepare_all) and reused for every node after it: a
// tree written through one set prepares each text once, and a loop's set,
// prepared with the loop, prepares nothing on a tick.
//
// Thread safety: none of its own; one writer at a time, on one connection.
// Failures: as query_structure_entry (store_queries.h). A statement is reset
// after each use, also when a bind or step throws.

#include <cstdint>
#include <optional>
#include <string>

#include "VexoSrvExtData.h"
#include "helper/query.h"

namespace VexoChronovault {

class StructureStatements {
public:
    explicit StructureStatements(Database& db) : db(db) {}

    StructureStatements(const StructureStatements&) = delete;
    StructureStatements& operator=(const StructureStatements&) = delete;

    // Writes one node: a new row, or with `update` the type of the node's
    // existing row. Returns the id of the node's row (0 when an update found
    // no row).
    int64_t entry(const std::string& symbol, int32_t type, uint64_t archive, std::optional<int32_t> parent_id,
                  const std::string& path, bool update);
    void prepare_all();

private:
    int64_t inserted(const std::string& symbol, int32_t type, uint64_t archive, std::optional<int32_t> parent_id,
                     const std::string& path);
    Query& prepared(Query& statement, const char* sql);
    Query& prepared_insert();
    Query& prepared_update_member();
    Query& prepared_find_member();
    Query& prepared_update_root();
    Query& prepared_find_root();

    Database& db;
    Query insert;
    Query update_member;  // type, symbol, archive, parentid, path
    Query find_member;    // symbol, archive, parentid, path -> id of the node's newest row
    Query update_root;    // type, symbol, archive
    Query find_root;      // symbol, archive -> id of the root's newest row
};

// Writes the node of `value` named `name` and, recursively, its members and
// elements through `statements`, as insert_structure does (structure_tree.h).
void write_structure(StructureStatements& statements, const VexoSrv::Value& value, const std::string& name,
                     uint64_t archive, bool update, std::optional<int32_t> parent_id, const std::string& path);

} // namespace VexoChronovault
