/*
 * Runs a prepared SQLite statement, with an optional second statement that looks up the key of the
 * row an insert concerns. set() prepares both and values are bound in order; then Exec() runs the
 * statement once, or Next() steps through rows whose columns are read in order. Binding and
 * reading share one zero-based cursor, which Next() sets back to 0 before it steps. The last
 * SQLite code is kept in result and decides whether running or reading may go on, until Reset() or
 * set() replaces it.
 */
#include "helper/query.h"

#include <sqlite3.h>

#include <utility>

#include "helper/algorithm/string.h"
#include "helper/json_text.h"

namespace {

// SQLite binds a null pointer as NULL; an empty binary is an empty blob.
const void* blob_bytes(const VexoSrv::Binary& binary)
{
    // Static, because SQLite keeps this pointer past the call when the blob is bound with
    // SQLITE_STATIC.
    static const uint8_t none = 0;
    return binary.data() ? binary.data() : &none;
}

std::string type_reason(VexoSrv::ValueType type, const char* what)
{
    return std::string(what) + " (value type " + std::to_string(static_cast<int>(type)) + ")";
}

} // namespace

InvalidArgumentException::InvalidArgumentException(Database& db, const Query& query)
    : InvalidArgumentException(db, query, 0)
{
}

// The reason is whatever the connection reports at this moment, so build the exception before
// running anything else on it.
InvalidArgumentException::InvalidArgumentException(Database& db, const Query& query, int code)
    : InvalidArgumentException(query, db.error_message(), code)
{
}

InvalidArgumentException::InvalidArgumentException(const Query& query, const std::string& reason, int code)
    : message(query.query() + "; " + reason), error_code(code)
{
    // Code 0 adds nothing to the message; SQLITE_MISMATCH, which is 20, ends it with "; Error
    // code: 20".
    if (code != 0)
        message += "; Error code: " + std::to_string(code);
}

const char* InvalidArgumentException::what() const noexcept { return message.c_str(); }
int InvalidArgumentException::code() const noexcept { return error_code; }

InvalidQueryException::InvalidQueryException(const Query& query) : message(query.query()) {}

const char* InvalidQueryException::what() const noexcept { return message.c_str(); }

Query::Query() = default;

Query::Query(Database& db, const std::string& sql_text, const std::string& key_sql_text, int key_limit)
{
    set(db, sql_text, key_sql_text, key_limit);
}

Query::~Query() { finalize(); }

Query::Query(Query&& other) noexcept { *this = std::move(other); }

Query& Query::operator=(Query&& other) noexcept
{
    // Moving onto itself must do nothing, since finalize() would destroy the very statements to be
    // kept.
    if (this != &other) {
        finalize();
        // A statement has one owner: the source is left with null handles, so its destructor does
        // not finalize them a second time.
        key_statement = std::exchange(other.key_statement, nullptr);
        main_statement = std::exchange(other.main_statement, nullptr);
        cursor = std::exchange(other.cursor, 0);
        key_parameter_limit = std::exchange(other.key_parameter_limit, 0);
        rows = std::exchange(other.rows, 0);
        inserted_id = std::exchange(other.inserted_id, 0);
        result = std::exchange(other.result, 0);
        key_result = std::exchange(other.key_result, 0);
        sql = std::move(other.sql);
        key_sql = std::move(other.key_sql);
        connection = std::exchange(other.connection, nullptr);
    }
    return *this;
}

void Query::finalize()
{
    // SQLite ignores a null statement, and both handles are nulled afterwards, so clear(), set()
    // and the destructor can call this in any order.
    sqlite3_finalize(main_statement);
    sqlite3_finalize(key_statement);
    main_statement = nullptr;
    key_statement = nullptr;
}

void Query::set(Database& db, const std::string& sql_text, const std::string& key_sql_text, int key_limit)
{
    finalize();
    cursor = 0;
    rows = 0;
    inserted_id = 0;
    sql = sql_text;
    key_sql = key_sql_text;
    key_parameter_limit = key_limit;
    // Only the address is kept, so the database must stay alive while this query runs or reports
    // errors through it.
    connection = &db;
    // A failed prepare leaves its code here, which makes Exec() return false and Next() throw. The
    // key statement's code is held apart, so its failure does not stop the main statement.
    result = db.prepare(sql.c_str(), &main_statement, -1);
    key_result = db.prepare(key_sql.c_str(), &key_statement, -1);
}

// Gives up the statements but keeps the SQL text, the last result and the inserted id, so these
// can still be asked for after Exec() in Clear mode. Running again needs set().
void Query::clear()
{
    finalize();
    cursor = 0;
    rows = 0;
}

void Query::Reset()
{
    // Without a main statement the code in result stays, so a failed prepare is not wiped out by a
    // reset.
    if (main_statement == nullptr)
        return;
    // sqlite3_reset() alone keeps the bound values; without this call a parameter skipped in the
    // next round would reuse its old value.
    sqlite3_clear_bindings(main_statement);
    sqlite3_reset(main_statement);
    if (key_statement) {
        sqlite3_clear_bindings(key_statement);
        sqlite3_reset(key_statement);
    }
    cursor = 0;
    rows = 0;
    // Exec() refuses to run while result is not 0, so this is what allows another run. The
    // inserted id is left as it was.
    result = 0;
    key_result = 0;
}

int Query::last_result() const { return result; }
int Query::result_prepare_key_statement() const { return key_result; }
int64_t Query::last_insert_id() const { return inserted_id; }
std::string Query::query() const { return sql; }
std::string Query::to_string() const { return sql; }
// Counts the rows Next() has delivered so far, not the size of the result: after two of five rows
// it is 2.
int Query::NumRows() const { return rows; }
int Query::Columns() const { return sqlite3_column_count(main_statement); }

int Query::step_main()
{
    // Misuse is returned rather than thrown: Exec() turns it into false, Next() into an exception.
    if (main_statement == nullptr || connection == nullptr)
        return SQLITE_MISUSE;
    return connection->step(main_statement);
}

bool Query::Exec(ExecMode mode)
{
    if (VexoSrv::Algorithm::starts_with(sql, "SELECT"))
        throw InvalidQueryException(*this);
    // An earlier code blocks the run, even SQLITE_DONE from a success: a second Exec() needs a
    // Reset() in between, or ExecMode::Reset on the first.
    if (result != 0)
        return false;
    result = step_main();
    const bool succeeded = result == SQLITE_ROW || result == SQLITE_DONE;
    // A constraint failure still makes Exec() return false, yet last_insert_id() then gives the id
    // the key statement found, or 0 if it found no row.
    if ((succeeded || result == SQLITE_CONSTRAINT) && key_statement) {
        // The key statement selects the row that holds the key, whether this
        // insert added it or an earlier one did.
        inserted_id = sqlite3_step(key_statement) == SQLITE_ROW ? sqlite3_column_int64(key_statement, 0) : 0;
    }
    // Comes last because both modes take the key statement's row away. Reset() also sets result to
    // 0, so the answer is held in succeeded.
    if (mode == ExecMode::Reset)
        Reset();
    else if (mode == ExecMode::Clear)
        clear();
    return succeeded;
}

bool Query::Next()
{
    // A statement that did not prepare has no rows to end: answering "no
    // row" would pass the failure off as an empty result, as a failed step
    // would. It stays failed until set() prepares it anew.
    if (main_statement == nullptr && result != 0 && result != SQLITE_DONE)
        throw InvalidArgumentException(*this, "statement did not prepare", result);
    // Once SQLITE_DONE is reached the answer stays false until Reset() or set(): SQLite would
    // start the statement over if it were stepped again.
    if (result != 0 && result != SQLITE_ROW)
        return false;
    // Binding or reading the previous row has moved the cursor; the new row is read from its first
    // column.
    cursor = 0;
    result = step_main();
    if (result == SQLITE_ROW) {
        ++rows;
        return true;
    }
    if (result == SQLITE_DONE)
        return false;
    // A failed step is not the end of the rows: the caller would take a
    // partial answer for a complete one.
    throw_step_error();
}

InvalidArgumentException Query::error(int code) const
{
    if (connection == nullptr)
        return InvalidArgumentException(*this, "statement is not prepared", code);
    return InvalidArgumentException(*connection, *this, code);
}

void Query::throw_step_error() const { throw error(result); }

// Binding ------------------------------------------------------------------

template <typename Bind>
int Query::bind(Bind&& bind_one)
{
    // SQLite numbers parameters from 1, the cursor counts from 0. The key statement shares the
    // leading values up to key_parameter_limit, or all of them when that is 0: with a limit of 2,
    // the third value (cursor 2) goes to the main statement alone. bind_one can therefore run
    // twice and must not use up what it captures.
    const int index = cursor + 1;
    if (key_statement && (key_parameter_limit == 0 || cursor < key_parameter_limit))
        bind_one(key_statement, index);
    const int rc = main_statement ? bind_one(main_statement, index) : SQLITE_MISUSE;
    // Moves on even when binding failed, so later values keep their own positions.
    ++cursor;
    return rc;
}

int Query::add(int32_t value) { return add(static_cast<int64_t>(value)); }

int Query::add(int64_t value)
{
    return bind([value](sqlite3_stmt* s, int i) { return sqlite3_bind_int64(s, i, value); });
}

int Query::add(uint32_t value) { return add(static_cast<int64_t>(value)); }

// Values above the int64_t range are stored as negative numbers: 18446744073709551615 becomes -1,
// and reading it into a uint64_t turns it back. Comparisons in SQL see the signed number.
int Query::add(uint64_t value) { return add(static_cast<int64_t>(value)); }

int Query::add(bool value)
{
    return bind([value](sqlite3_stmt* s, int i) { return sqlite3_bind_int(s, i, value ? 1 : 0); });
}

int Query::add(double value)
{
    return bind([value](sqlite3_stmt* s, int i) { return sqlite3_bind_double(s, i, value); });
}

int Query::add(const char* text) { return add(text, true); }

// The text is read up to its first zero byte, and a null pointer binds NULL. Without copy, the
// caller must keep the characters alive and unchanged while the statement may still use them.
int Query::add(const char* text, bool copy)
{
    return bind([text, copy](sqlite3_stmt* s, int i) {
        return sqlite3_bind_text(s, i, text, -1, copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
    });
}

int Query::add(const std::string& text) { return add(text, true); }

int Query::add(const std::string& text, bool copy)
{
    // Bound with its length, so text holding zero bytes is kept whole.
    return bind([&text, copy](sqlite3_stmt* s, int i) {
        return sqlite3_bind_text64(s, i, text.data(), text.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC,
                                   SQLITE_UTF8);
    });
}

int Query::add(const VexoSrv::String& text) { return add(text.str(), true); }

int Query::add(const VexoSrv::String& text, bool copy) { return add(text.str(), copy); }

// The bytes are not copied: the buffer must stay valid until the statement is done with it or the
// parameter is bound again.
int Query::add(const VexoSrv::Binary& binary)
{
    return bind([&binary](sqlite3_stmt* s, int i) {
        return sqlite3_bind_blob64(s, i, blob_bytes(binary), binary.size(), SQLITE_STATIC);
    });
}

int Query::add_null()
{
    return bind([](sqlite3_stmt* s, int i) { return sqlite3_bind_null(s, i); });
}

int Query::add(const VexoSrv::Event& event) { return add_json(VexoSrv::Value(event)); }

int Query::add_json(const VexoSrv::Value& value)
{
    const std::optional<std::string> text = sqlite_json::to_text(value);
    if (!text) {
        // The parameter is counted before the throw, as bind() would do, so a caller that catches
        // this and goes on binds the next value in its own place.
        ++cursor;
        throw InvalidArgumentException(*this, type_reason(value.type(), "no JSON text form available"),
                                       SQLITE_MISMATCH);
    }
    // The text is local to this method, so SQLite has to take a copy.
    return add(*text, true);
}

int Query::add(const VexoSrv::Value& value)
{
    using VexoSrv::ValueType;
    const ValueType type = value.type();
    switch (type) {
    case ValueType::Null:
        return add_null();
    case ValueType::Bool:
        return add(value.get_bool());
    case ValueType::Int:
        return add(value.get_int32());
    case ValueType::Double:
        return add(value.get_double());
    case ValueType::String:
        return add(value.get_string(), true);
    case ValueType::Int64:
        return add(value.get_int64());
    case ValueType::DateTime:
        // Times and spans are stored as an integer count of nanoseconds;
        // get_data_as_value_from_query() builds them again from the stored integer.
        return add(value.get_timestamp().nanoseconds());
    case ValueType::TimeSpan:
        return add(value.get_timespan().nanoseconds());
    case ValueType::Binary: {
        // Copied: the value may be a temporary of the caller.
        const VexoSrv::Binary binary = value.get_binary();
        return bind([&binary](sqlite3_stmt* s, int i) {
            return sqlite3_bind_blob64(s, i, blob_bytes(binary), binary.size(), SQLITE_TRANSIENT);
        });
    }
    default:
        if (sqlite_json::is_json_type(type))
            return add_json(value);
        // No stored form: the parameter is passed over, not silently taken by
        // the next value.
        ++cursor;
        return SQLITE_MISMATCH;
    }
}

void Query::throw_on_bind_error(int rc)
{
    if (rc == SQLITE_OK)
        return;
    // add() returns this code on its own, without a call to SQLite, so the reason is given here
    // instead of being asked from the connection.
    if (rc == SQLITE_MISMATCH)
        throw InvalidArgumentException(*this, "value type has no stored form", rc);
    throw error(rc);
}

// Binds one parameter for the current member and leaves advancing the iterator to the caller.
void Query::add_value_to_query(VexoSrv::ConstIterator& it)
{
    const VexoSrv::Value& value = it.value();
    switch (value.type()) {
    case VexoSrv::ValueType::Null:
        // Members without a value are kept by their name.
        *this << std::string(it.name());
        break;
    case VexoSrv::ValueType::Binary:
        // The iterated value outlives the step: its bytes are not copied.
        *this << value.get_binary();
        break;
    default:
        throw_on_bind_error(add(value));
        break;
    }
}

// Reading ------------------------------------------------------------------

void Query::require_column()
{
    // With two columns, cursor values 0 and 1 pass and 2 throws. After clear() the column count is
    // 0, so even the first read throws.
    if (cursor >= Columns())
        throw error(0);
}

bool Query::has_row_to_read()
{
    // Checked first, so reading past the last column throws even when there is no row. Otherwise a
    // missing row, before Next() or after the end, makes the >> operators yield 0 or empty text
    // without moving the cursor.
    require_column();
    if (result == SQLITE_ROW)
        return true;
    if (result == 0 || result == SQLITE_DONE)
        return false;
    throw_step_error();
}

std::string Query::column_text(int column) const
{
    // The text is fetched before its length: fetching may convert the value to UTF-8, and the
    // length must be that of the converted bytes. Zero bytes inside the text are kept; NULL
    // becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(main_statement, column));
    if (text == nullptr)
        return std::string();
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(main_statement, column)));
}

template <typename Target>
Query& Query::read_integer(Target& target)
{
    // The cast keeps only the low bits of a number too wide for the target: 4294967297 read into
    // an int32_t gives 1.
    target = has_row_to_read() ? static_cast<Target>(sqlite3_column_int64(main_statement, cursor++)) : 0;
    return *this;
}

Query& Query::operator>>(int32_t& target) { return read_integer(target); }
Query& Query::operator>>(uint32_t& target) { return read_integer(target); }
Query& Query::operator>>(int64_t& target) { return read_integer(target); }
Query& Query::operator>>(uint64_t& target) { return read_integer(target); }

Query& Query::operator>>(double& target)
{
    target = has_row_to_read() ? sqlite3_column_double(main_statement, cursor++) : 0.0;
    return *this;
}

Query& Query::operator>>(std::string& target)
{
    target = has_row_to_read() ? column_text(cursor++) : std::string();
    return *this;
}

// Stricter than the >> operators: without a current row the get() methods throw instead of giving
// a default. The cursor moves on before the column is read.
int Query::row_column()
{
    if (result != SQLITE_ROW) {
        if (result != 0 && result != SQLITE_DONE)
            throw_step_error();
        throw InvalidArgumentException(*this, "no current row", 0);
    }
    require_column();
    return cursor++;
}

template <> bool Query::get<bool>() { return sqlite3_column_int(main_statement, row_column()) != 0; }

template <> int32_t Query::get<int32_t>()
{
    return static_cast<int32_t>(sqlite3_column_int64(main_statement, row_column()));
}

template <> int64_t Query::get<int64_t>() { return sqlite3_column_int64(main_statement, row_column()); }

template <> double Query::get<double>() { return sqlite3_column_double(main_statement, row_column()); }

// The pointer belongs to SQLite and holds only until the next step, reset or finalize, or a
// conversion of the same column. It is null for NULL; use get<std::string>() to keep the text.
template <> const char* Query::get<const char*>()
{
    return reinterpret_cast<const char*>(sqlite3_column_text(main_statement, row_column()));
}

template <> std::string Query::get<std::string>() { return column_text(row_column()); }

template <> std::vector<uint8_t> Query::get<std::vector<uint8_t>>()
{
    const int column = row_column();
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(main_statement, column));
    const int count = sqlite3_column_bytes(main_statement, column);
    // NULL and an empty blob both end up as an empty vector.
    if (bytes == nullptr || count <= 0)
        return {};
    return std::vector<uint8_t>(bytes, bytes + count);
}

// The caller names the type; the column's own type is not looked at for scalars. SQLite converts
// what it finds, so NULL reads as false, 0 or empty text there.
void Query::get_data_as_value_from_query(int type, VexoSrv::Value& target)
{
    using VexoSrv::ValueType;
    const auto value_type = static_cast<ValueType>(type);
    switch (value_type) {
    // Reads no column, so the cursor stays where it is.
    case ValueType::Null:
        target = VexoSrv::Value();
        return;
    case ValueType::Bool:
        target = VexoSrv::Value(get<bool>());
        return;
    case ValueType::Int:
        target = VexoSrv::Value(get<int32_t>());
        return;
    case ValueType::Double:
        target = VexoSrv::Value(get<double>());
        return;
    case ValueType::String:
        target = VexoSrv::Value(get<std::string>());
        return;
    case ValueType::Binary: {
        const std::vector<uint8_t> bytes = get<std::vector<uint8_t>>();
        target = VexoSrv::Value(VexoSrv::Binary(bytes.data(), bytes.size()));
        return;
    }
    case ValueType::Int64:
        target = VexoSrv::Value(get<int64_t>());
        return;
    case ValueType::DateTime:
        target = VexoSrv::Value(VexoSrv::Timestamp(get<int64_t>()));
        return;
    case ValueType::TimeSpan:
        target = VexoSrv::Value(VexoSrv::Timespan(get<int64_t>()));
        return;
    default:
        // Types with no stored form leave both target and cursor as they were.
        if (sqlite_json::is_json_type(value_type))
            read_json(value_type, target);
        return;
    }
}

void Query::read_json(VexoSrv::ValueType type, VexoSrv::Value& target)
{
    const int column = row_column();
    // NULL leaves target unchanged, though the cursor has already moved past the column.
    if (sqlite3_column_type(main_statement, column) == SQLITE_NULL)
        return;
    std::optional<VexoSrv::Value> decoded = sqlite_json::from_text(column_text(column), type);
    if (!decoded)
        throw InvalidArgumentException(*this, type_reason(type, "column text does not decode as JSON of this type"), SQLITE_MISMATCH);
    target = std::move(*decoded);
}

// Takes a zero-based column from the caller and does not move the cursor.
VexoSrv::Event Query::get_event(int column)
{
    std::optional<VexoSrv::Value> decoded = sqlite_json::from_text(column_text(column), VexoSrv::ValueType::Event);
    if (!decoded)
        throw InvalidArgumentException(*this, type_reason(VexoSrv::ValueType::Event, "no JSON text form available"),
                                       SQLITE_MISMATCH);
    return decoded->get_event();
}
