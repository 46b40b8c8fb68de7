#pragma once
// Reads of the database file through connections of their own that wait for
// the plug-in's locks instead of coming back empty, and a reader that holds a
// read transaction open the way an operator's shell does. Every SQLite error
// fails the test.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace CommittedRead {

// Longer than any lock the plug-in holds while it runs.
inline constexpr int reader_lock_wait_ms = 10000;

// One read-only connection with a busy timeout.
class Reader {
public:
    explicit Reader(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        }
        sqlite3_busy_timeout(db, reader_lock_wait_ms);
    }
    ~Reader() { sqlite3_close(db); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The first column of the first row; -1 and a failure when there is none.
    int64_t scalar(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        int64_t result = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        } else if (sqlite3_step(statement) != SQLITE_ROW) {
            ADD_FAILURE() << sql << ": no row, " << sqlite3_errmsg(db);
        } else {
            result = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return result;
    }

    // The first column of every row.
    std::vector<int64_t> column(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::vector<int64_t> values;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        } else {
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                values.push_back(sqlite3_column_int64(statement, 0));
            }
            if (rc != SQLITE_DONE) {
                ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            }
        }
        sqlite3_finalize(statement);
        return values;
    }

    void exec(const std::string& sql)
    {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        }
    }

private:
    sqlite3* db = nullptr;
};

inline int64_t scalar(const std::string& path, const std::string& sql) { return Reader(path).scalar(sql); }

// A read transaction on the file, open from construction until end():
// other connections can read but cannot commit a write meanwhile.
class HeldReadTransaction {
public:
    explicit HeldReadTransaction(const std::string& path) : reader(path)
    {
        reader.exec("BEGIN");
        reader.scalar("SELECT COUNT(*) FROM record");
    }
    ~HeldReadTransaction() { end(); }
    HeldReadTransaction(const HeldReadTransaction&) = delete;
    HeldReadTransaction& operator=(const HeldReadTransaction&) = delete;

    void end()
    {
        if (open.exchange(false)) {
            reader.exec("COMMIT");
        }
    }

private:
    Reader reader;
    std::atomic<bool> open{true};
};

} // namespace CommittedRead
