/*
 * Builds the data and the surroundings that the trend tests run against. A test first adds a
 * symbol, whose rowid then goes into each record; a record row points at a value row, so the value
 * is inserted first and its id handed on. Structured records add member value rows that refer back
 * to their root value. The host half answers from tables that the test fills beforehand, and the
 * free functions at the end build requests and flatten replies into strings that compare easily.
 * Failed inserts throw, so a broken setup stops the test instead of skewing its result.
 */
#include "trend_fixture.h"

#include <cstdio>
#include <stdexcept>

#include "helper/query.h"
#include "historize/historize_db.h"

namespace trend_test {

HistorizeDb::HistorizeDb(const std::string& path) : file(path)
{
    // Rows left by an earlier run under the same path would mix with the new ones. The result is
    // ignored because the file is normally not there.
    if (!file.empty())
        std::remove(file.c_str());
    database.open(file.empty() ? ":memory:" : file);
    if (database.init_error() != 0)
        throw std::runtime_error("cannot open " + file);
    // A fixture file needs no durability; syncing every schema statement
    // only slows the tests down.
    database.execute("PRAGMA synchronous = OFF");
    const VexoSrv::Context context("VexoChronovault");
    VexoChronovault::initialize_queries(database, context);
    VexoChronovault::drop_and_create_indexes(database, context);
}

HistorizeDb::~HistorizeDb()
{
    // The database is closed before the file is removed, since Windows refuses to delete a file
    // that is still open.
    database.close();
    if (!file.empty())
        std::remove(file.c_str());
}

void HistorizeDb::execute(const std::string& sql)
{
    // A nonzero return counts as failure; the statement goes into the exception so the failing
    // test shows which one it was.
    if (database.execute(sql, true))
        throw std::runtime_error("fixture statement failed: " + sql);
}

int64_t HistorizeDb::count(const std::string& sql)
{
    // Reads the first column of the first row. A statement that yields no row gives 0, so the
    // result cannot tell that from a stored 0.
    Query query(database, sql);
    int64_t n = 0;
    if (query.Next())
        query >> n;
    return n;
}

int32_t HistorizeDb::add_symbol(const std::string& symbol, uint64_t archive)
{
    // The count column starts at 0, and the insert helpers here do not write to symboldata again;
    // a test that needs another count sets it through execute().
    Query insert(database, "INSERT INTO symboldata (symbol, count, archived) VALUES (?, 0, ?)");
    insert << symbol << archive;
    if (!insert.Exec())
        throw std::runtime_error("fixture: symboldata insert failed");
    return static_cast<int32_t>(database.insert_id());
}

namespace {

// Writes a root row when both ids are empty, or a member row when both are given. The returned id
// is what a record or a member row refers to.
int64_t insert_value(Database& db, const VexoSrv::Value& value, int32_t result, int32_t flag,
                     std::optional<int64_t> structure_id, std::optional<int64_t> root_id)
{
    Query insert(db, "INSERT INTO value (value, result, flag, structureid, root_valueid) VALUES (?,?,?,?,?)");
    insert.add(value);
    insert << result << flag;
    // Both branches bind exactly one parameter, so an absent id becomes NULL and the placeholders
    // after it keep their positions.
    structure_id ? insert.add(*structure_id) : insert.add_null();
    root_id ? insert.add(*root_id) : insert.add_null();
    if (!insert.Exec())
        throw std::runtime_error("fixture: value insert failed");
    return db.insert_id();
}

// Gives a value row its symbol, time and filter. The value row has to exist already, because its
// id is bound here.
void insert_record(Database& db, int64_t value_id, int32_t symbol_id, int64_t updated, int32_t filter,
                   uint64_t archive)
{
    Query insert(db, "INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (?,?,?,?,?)");
    insert << value_id << symbol_id << updated << filter << archive;
    if (!insert.Exec())
        throw std::runtime_error("fixture: record insert failed");
}

} // namespace

int64_t HistorizeDb::add_row(int32_t symbol_id, const Row& row, uint64_t archive)
{
    // A failed read stores no value, as recording does.
    const VexoSrv::Value value = row.result != 0 ? VexoSrv::Value() : VexoSrv::Value(row.value);
    // With a result of 5 and a value of 1, the row stores a null value and result 5; the 1 is
    // dropped. No structure and no root make this a plain root row.
    const int64_t value_id = insert_value(database, value, row.result, row.flag, std::nullopt, std::nullopt);
    insert_record(database, value_id, symbol_id, row.updated, row.filter, archive);
    return value_id;
}

void HistorizeDb::add_rows(int32_t symbol_id, const std::vector<Row>& rows, uint64_t archive)
{
    // One transaction spares a commit per row. SQLite does not nest BEGIN, so the caller must not
    // have a transaction open.
    execute("BEGIN");
    for (const Row& row : rows)
        add_row(symbol_id, row, archive);
    execute("COMMIT");
}

int64_t HistorizeDb::add_structure(const std::string& name, int32_t type, const std::string& path,
                                   std::optional<int64_t> parent, uint64_t archive)
{
    Query insert(database, "INSERT INTO structure (symbol, type, parentid, path, archived) VALUES (?,?,?,?,?)");
    insert << name << type;
    // A child needs its parent's id, so structures are added from the root downwards.
    parent ? insert.add(*parent) : insert.add_null();
    path.empty() ? insert.add_null() : insert.add(path);
    insert << archive;
    if (!insert.Exec())
        throw std::runtime_error("fixture: structure insert failed");
    return database.insert_id();
}

int64_t HistorizeDb::add_tree(int32_t symbol_id, int64_t updated, int32_t filter,
                              const std::map<int64_t, double>& members, uint64_t archive, int32_t flag)
{
    // The root carries no value of its own, and its id must be known before the members can refer
    // to it. Two members give three value rows but a single record row, which points at the root.
    const int64_t root = insert_value(database, VexoSrv::Value(), 0, flag, std::nullopt, std::nullopt);
    for (const auto& [structure_id, value] : members)
        insert_value(database, VexoSrv::Value(value), 0, flag, structure_id, root);
    insert_record(database, root, symbol_id, updated, filter, archive);
    return root;
}

void FakeHost::configure_symbol(const std::string& symbol, int32_t row_limit, int64_t interval_ms,
                                int32_t max_entries, bool recording)
{
    VexoSrv::Value entry(VexoSrv::ValueType::Struct);
    entry.insert("interval", VexoSrv::Value(VexoSrv::Timespan::from_milliseconds(interval_ms)));
    entry.insert("maxEntries", VexoSrv::Value(max_entries));
    entry.insert("rowLimit", VexoSrv::Value(row_limit));
    entry.insert("recordingEnabled", VexoSrv::Value(recording));
    // Configuring the same symbol again replaces its entry.
    config["historizedSymbolList"].insert_or_update(symbol, entry);
}

VexoSrv::ErrorValue FakeHost::execute_command(const VexoSrv::Context&, VexoSrv::Command& command)
{
    // Noted before the options are looked at, so commands that are refused below are listed too.
    checked_symbols.push_back(command.name());
    if (command.options() != VexoSrv::CommandOption::Check)
        return VexoSrv::ErrorValue::NOT_IMPLEMENTED;
    // Two results are kept apart: the one set on the command and the one returned by the host. A
    // name missing from both tables passes the check, and a command result is set even when the
    // host result is an error.
    const auto command_result = command_results.find(command.name());
    if (command_result != command_results.end())
        command.set_result(command_result->second);
    const auto host_result = host_results.find(command.name());
    return host_result == host_results.end() ? VexoSrv::ErrorValue::SUCCESS : host_result->second;
}

VexoSrv::Value FakeHost::get_config_value(const VexoSrv::Context&, const char* path)
{
    // Paths of "::"-joined member names; "" is the whole domain.
    const VexoSrv::Value* at = &config;
    const std::string text = path;
    // For "historizedSymbolList::A" the first pass finds the separator at 20 and looks up the text
    // before it, then continues at 22 with "A". Without a further separator the length passed to
    // substr is huge and is cut to the rest of the text. A missing member makes the pointer null,
    // which ends the walk and yields a null value.
    for (size_t from = 0; at && !text.empty();) {
        const size_t separator = text.find("::", from);
        at = at->find(text.substr(from, separator - from));
        if (separator == std::string::npos)
            break;
        from = separator + 2;
    }
    return at ? *at : VexoSrv::Value();
}

VexoSrv::ErrorValue FakeHost::send_log_message(const VexoSrv::Context&, const VexoSrv::Message&)
{
    return VexoSrv::ErrorValue::SUCCESS;
}

// The services the trend-line code never calls.
#define NOT_USED(signature) \
    VexoSrv::ErrorValue FakeHost::signature { return VexoSrv::ErrorValue::NOT_IMPLEMENTED; }
// The commas stand inside the signature's own parentheses, so the macro still receives a single
// argument.
NOT_USED(reserved_slot_1())
NOT_USED(reserved_slot_2())
NOT_USED(reserved_slot_3())
NOT_USED(execute_command_group(const VexoSrv::Context&, VexoSrv::CommandGroup&))
NOT_USED(reserved_slot_6())
NOT_USED(register_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvListener*))
NOT_USED(reserved_slot_8())
NOT_USED(register_config_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvConfigListener*,
                                  const VexoSrv::Value&))
NOT_USED(register_domain_config_listener(const VexoSrv::Context&, const char*, VexoSrv::IVexoSrvConfigListener*,
                                         const VexoSrv::Value&))
NOT_USED(unregister_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvListener*))
NOT_USED(reserved_slot_12())
NOT_USED(reserved_slot_13())
NOT_USED(set_config_value(const VexoSrv::Context&, const char*, const VexoSrv::Value&))
NOT_USED(reserved_slot_16())
#undef NOT_USED

VexoSrv::Value at_ms(int64_t ms)
{
    return VexoSrv::Value(VexoSrv::Timestamp::from_milliseconds(ms));
}

VexoSrv::Value span_ms(int64_t ms)
{
    return VexoSrv::Value(VexoSrv::Timespan::from_milliseconds(ms));
}

VexoSrv::Value request(const VexoSrv::Value& start, const VexoSrv::Value& end,
                       const std::vector<std::string>& symbols, std::optional<int32_t> width)
{
    VexoSrv::Value write(VexoSrv::ValueType::Map);
    write.insert("xAxisStart", start);
    write.insert("xAxisEnd", end);
    VexoSrv::Value axes(VexoSrv::ValueType::Vector);
    for (const std::string& symbol : symbols) {
        VexoSrv::Value axis(VexoSrv::ValueType::Map);
        axis.insert("symbol", VexoSrv::Value(symbol));
        axes.push_back(axis);
    }
    write.insert("yAxes", axes);
    // Without a width the member is left out altogether, which is a different request from one
    // with width 0.
    if (width)
        write.insert("displayWidth", VexoSrv::Value(*width));
    return write;
}

std::string point_text(const VexoSrv::Value& point)
{
    char number[64];
    std::string text = "x=" + std::to_string(point["x"].get_timestamp().milliseconds());
    // A point with an error is printed without reading its "y".
    if (const VexoSrv::Value* error = point.find("error")) {
        text += " error=" + std::to_string(error->get_int32());
    } else {
        // Seventeen significant digits tell any two different doubles apart: 1 prints as "1", 0.1
        // as "0.10000000000000001".
        std::snprintf(number, sizeof number, "%.17g", point["y"].get_double());
        text += std::string(" y=") + number;
    }
    if (const VexoSrv::Value* flags = point.find("flags"))
        text += " flags=" + flags->get_string();
    return text;
}

std::vector<std::vector<std::string>> axes_text(const VexoSrv::Value& reply)
{
    std::vector<std::vector<std::string>> axes;
    const VexoSrv::Value& data = reply["axesData"];
    for (auto axis = data.begin_vector(); axis != data.end_vector(); ++axis) {
        // An axis without points still gets an empty list, so positions in the result match those
        // in the reply.
        std::vector<std::string>& points = axes.emplace_back();
        for (auto point = axis->begin_vector(); point != axis->end_vector(); ++point)
            points.push_back(point_text(*point));
    }
    return axes;
}

} // namespace trend_test
