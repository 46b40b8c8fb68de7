#include "structure_statements.h"

#include "statement.h"

namespace VexoChronovault {

namespace {

// A statement left with some of its parameters bound would take the next
// use's values in the wrong places.
template <typename... Args>
void bind_or_reset(Query& statement, const Args&... args)
{
    try {
        bind_all(statement, args...);
    } catch (...) {
        statement.Reset();
        throw;
    }
}

// Runs a write; throws as write_or_throw does for a one-shot statement.
template <typename... Args>
void run_write(Query& statement, const Args&... args)
{
    if (statement.last_result() != 0)
        throw HistorizeException(DATABASE);
    bind_or_reset(statement, args...);
    if (!statement.Exec(ExecMode::Reset))
        throw HistorizeException(DATABASE);
}

// The first column of the first row; 0 without one, as lookup does.
template <typename... Args>
int64_t first_id(Query& statement, const Args&... args)
{
    if (statement.last_result() != 0)
        throw HistorizeException(DATABASE);
    bind_or_reset(statement, args...);
    return single_row(statement, int64_t{0});
}

} // namespace

Query& StructureStatements::prepared(Query& statement, const char* sql)
{
    if (statement.query().empty())
        statement.set(db, sql);
    return statement;
}

Query& StructureStatements::prepared_insert()
{
    return prepared(insert,
                    "INSERT OR REPLACE INTO structure (type, symbol, archived, parentid, path) VALUES (?,?,?,?,?)");
}

// The node is found by the same keys the rows were written with, so an
// update touches exactly the node's own row and reports its id to the
// children (the connection's last insert id belongs to some other row).
Query& StructureStatements::prepared_update_member()
{
    return prepared(update_member,
                    "UPDATE structure SET type = ?  WHERE symbol = ? AND archived = ? AND parentid = ? AND path = ?");
}

Query& StructureStatements::prepared_find_member()
{
    return prepared(find_member, "SELECT id FROM structure WHERE symbol = ? AND archived = ? AND parentid = ? AND "
                                 "path = ? ORDER BY id DESC LIMIT 1");
}

Query& StructureStatements::prepared_update_root()
{
    return prepared(update_root, "UPDATE structure SET type = ?  WHERE symbol = ? AND archived = ? AND parentid IS NULL");
}

Query& StructureStatements::prepared_find_root()
{
    return prepared(find_root, "SELECT id FROM structure WHERE symbol = ? AND archived = ? AND parentid IS NULL "
                               "ORDER BY id DESC LIMIT 1");
}

void StructureStatements::prepare_all()
{
    prepared_insert();
    prepared_update_member();
    prepared_find_member();
    prepared_update_root();
    prepared_find_root();
}

int64_t StructureStatements::inserted(const std::string& symbol, int32_t type, uint64_t archive,
                                      std::optional<int32_t> parent_id, const std::string& path)
{
    Query& statement = prepared_insert();
    if (parent_id)
        bind_or_reset(statement, type, symbol, archive, *parent_id, path);
    else
        bind_or_reset(statement, type, symbol, archive, Null{}, Null{});
    if (!statement.Exec(ExecMode::Reset))
        throw HistorizeException(DATABASE);
    return db.insert_id();
}

int64_t StructureStatements::entry(const std::string& symbol, int32_t type, uint64_t archive,
                                   std::optional<int32_t> parent_id, const std::string& path, bool update)
{
    if (!update)
        return inserted(symbol, type, archive, parent_id, path);
    if (parent_id) {
        run_write(prepared_update_member(), type, symbol, archive, *parent_id, path);
        return first_id(prepared_find_member(), symbol, archive, *parent_id, path);
    }
    run_write(prepared_update_root(), type, symbol, archive);
    return first_id(prepared_find_root(), symbol, archive);
}

} // namespace VexoChronovault
