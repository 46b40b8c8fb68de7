#pragma once

// Fixtures shared by the SQLite wrapper tests: a temporary directory and a raw
// SQLite connection that reads what the wrapper wrote, as an outside reference.

#include <sqlite3.h>

#include "../scratch_directory.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sqlite_test {

class TempDir {
public:
    TempDir()
    {
        root = helper_test::make_scratch_directory("vexo_sqlite_");
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

// Reads through the C API alone, never through the wrapper.
class RawConnection {
public:
    explicit RawConnection(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    // Borrows a handle (an in-memory database is visible to its own connection only).
    explicit RawConnection(sqlite3* borrowed) : handle(borrowed), owned(false) {}
    ~RawConnection()
    {
        if (owned)
            sqlite3_close_v2(handle);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    int exec(const std::string& sql) { return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr); }

    // Column 0 of the first row as text; "<no row>" without one, "<null>" for NULL.
    std::string text(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot prepare " + sql + ": " + sqlite3_errmsg(handle));
        std::string out = "<no row>";
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const unsigned char* value = sqlite3_column_text(statement, 0);
            out = value ? reinterpret_cast<const char*>(value) : "<null>";
        }
        sqlite3_finalize(statement);
        // A file the wrapper still holds locked is a failure, never "no row".
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            throw std::runtime_error("cannot read " + sql + ": " + sqlite3_errmsg(handle));
        return out;
    }

    sqlite3* db() const { return handle; }

private:
    sqlite3* handle = nullptr;
    bool owned = true;
};

} // namespace sqlite_test
