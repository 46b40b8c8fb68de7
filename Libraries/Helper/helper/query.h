#pragma once

// One prepared SQLite statement, reused after Reset, with positional binding,
// stepping and typed column reads. An optional key statement is stepped right
// after the main one and its first column becomes last_insert_id(), so that an
// INSERT OR IGNORE still yields the id of the row that holds the key.
//
// Thread safety: none of its own; one thread uses a Query at a time. The
// connection serialises the statements of all Queries on it.
//
// Failures: an execution failure is a false result of Exec; misuse (a failing
// bind through <<, a read past the columns or without a row, a step error or
// a failed preparation in Next, a SELECT given to Exec) throws InvalidArgumentException or
// InvalidQueryException.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "VexoSrvExtData.h"
#include "helper/database.h"
#include "helper/statement_errors.h"

enum class ExecMode : int {
    Keep = 0,   // statements stay as they are; Exec refuses again until Reset
    Clear = 1,  // both statements are finalized, as clear()
    Reset = 2,  // bindings cleared and statements reset, as Reset()
};

class Query {
public:
    Query();
    Query(Database& db, const std::string& sql, const std::string& key_sql = std::string(),
          int key_parameter_limit = 0);
    ~Query();

    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&& other) noexcept;
    Query& operator=(Query&& other) noexcept;

    // Finalizes any previous statements and prepares the text (and the key
    // text when not empty) on the connection. A failed preparation is kept in
    // last_result(): Exec then refuses and Next throws.
    void set(Database& db, const std::string& sql, const std::string& key_sql = std::string(),
             int key_parameter_limit = 0);
    // Finalizes both statements; binding afterwards is refused until set().
    void clear();
    // Clears the bindings and resets both statements so they can run again.
    void Reset();

    int last_result() const;
    int result_prepare_key_statement() const;
    // Column 0 of the key statement after the last Exec (0 after set).
    int64_t last_insert_id() const;
    std::string query() const;
    std::string to_string() const;
    // Rows delivered by Next since the last Reset.
    int NumRows() const;
    int Columns() const;

    // Runs a statement that returns no rows; true when the step gave
    // SQLITE_ROW or SQLITE_DONE. Refuses (false, nothing stepped) while the
    // last result is not 0. A text starting with "SELECT" throws.
    bool Exec(ExecMode mode = ExecMode::Reset);
    // Steps once; true when a row is current, false at the end of the rows.
    // A step error (BUSY, IOERR, CORRUPT, ...) throws InvalidArgumentException
    // (later calls then return false until Reset), and so does every call on
    // a statement that did not prepare.
    bool Next();

    // Binding: each add binds one value at the next parameter index and
    // returns SQLite's result code (0 = SQLITE_OK). The cursor advances also
    // when the bind failed, so later parameters keep their places.
    int add(int32_t value);
    int add(int64_t value);
    int add(uint32_t value);
    // Values above INT64_MAX are stored negative, with the same 64 bits.
    int add(uint64_t value);
    int add(bool value);
    int add(double value);
    int add(const char* text);
    // copy false binds the text by reference: it must outlive the step.
    int add(const char* text, bool copy);
    int add(const std::string& text);
    int add(const std::string& text, bool copy);
    int add(const VexoSrv::String& text);
    int add(const VexoSrv::String& text, bool copy);
    // Bound by reference: the bytes must outlive the step.
    int add(const VexoSrv::Binary& binary);
    int add(const VexoSrv::Event& event);
    // Binds by the value's type: null as NULL, scalars by their own form,
    // binary as a copied blob, Timestamp and Timespan as nanoseconds,
    // structured values and records as JSON text. A type without a stored
    // form gives SQLITE_MISMATCH (its parameter stays unbound).
    int add(const VexoSrv::Value& value);
    int add_null();
    // Passes the next parameter over without binding it: it stays NULL, as
    // every Reset leaves the parameters, saving a bind where NULL is common.
    void skip_null() { ++cursor; }

    // Remaining integral types (long long, short, ...) bind as 64-bit integers.
    template <typename T,
              typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, int32_t> && !std::is_same_v<T, int64_t> &&
                                          !std::is_same_v<T, uint32_t> && !std::is_same_v<T, uint64_t>>>
    int add(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return add(static_cast<int64_t>(value));
        else
            return add(static_cast<uint64_t>(value));
    }

    // add, throwing InvalidArgumentException for a non-zero result.
    template <typename T>
    Query& operator<<(const T& value)
    {
        throw_on_bind_error(add(value));
        return *this;
    }
    Query& operator<<(const char* text)
    {
        throw_on_bind_error(add(text));
        return *this;
    }

    // Binds the value under a map or struct iterator by its type; a null
    // member binds the member's name as text. Throws on a failing bind.
    void add_value_to_query(VexoSrv::ConstIterator& it);

    // Reads the column at the cursor and advances. With no column left it
    // throws; without a current row (after the last row or before Next) it
    // yields 0 or the empty text; after a failed step it throws.
    // Integer targets of 32 bits are cut from SQLite's 64-bit integer.
    Query& operator>>(int32_t& target);
    Query& operator>>(uint32_t& target);
    Query& operator>>(int64_t& target);
    Query& operator>>(uint64_t& target);
    Query& operator>>(double& target);
    Query& operator>>(std::string& target);

    // Reads the column at the cursor and advances; throws unless a row is
    // current and a column is left. Provided for bool, int32_t, int64_t,
    // double, const char* (SQLite's text, null for NULL, valid until the next
    // step), std::string (a copy, empty for NULL) and std::vector<uint8_t>.
    template <typename T>
    T get();

    // Fills the target from the column at the cursor by the stored value type,
    // the reverse of add_value_to_query. Type 0 reads no column.
    void get_data_as_value_from_query(int type, VexoSrv::Value& target);
    // The event stored as text in the given column of the current row.
    VexoSrv::Event get_event(int column);

private:
    template <typename Bind>
    int bind(Bind&& bind_one);
    int add_json(const VexoSrv::Value& value);
    void throw_on_bind_error(int result);
    int step_main();
    InvalidArgumentException error(int code) const;
    [[noreturn]] void throw_step_error() const;
    void require_column();
    bool has_row_to_read();
    int row_column();
    template <typename Target>
    Query& read_integer(Target& target);
    std::string column_text(int column) const;
    void read_json(VexoSrv::ValueType type, VexoSrv::Value& target);
    void finalize();

    sqlite3_stmt* key_statement = nullptr;
    sqlite3_stmt* main_statement = nullptr;
    // Parameters bound since the last Reset; after Next, the next column to read.
    int cursor = 0;
    // Leading parameters also bound into the key statement; 0 means all.
    int key_parameter_limit = 0;
    int rows = 0;
    int64_t inserted_id = 0;
    int result = 0;
    int key_result = 0;
    std::string sql;
    std::string key_sql;
    Database* connection = nullptr;
};

template <> bool Query::get<bool>();
template <> int32_t Query::get<int32_t>();
template <> int64_t Query::get<int64_t>();
template <> double Query::get<double>();
template <> const char* Query::get<const char*>();
template <> std::string Query::get<std::string>();
template <> std::vector<uint8_t> Query::get<std::vector<uint8_t>>();
