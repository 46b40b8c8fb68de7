#pragma once
// What the benchmarks share: the extension's configuration, symbol names,
// the process's CPU time, a working directory of their own, the extension
// with its per-value recording reachable, and a history written up front.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "VexoSrvExtData.h"
#include "chronovault/VexoChronovault.h"
#include "configuration.h"
#include "helper/database.h"
#include "helper/query.h"
#include "helper/transaction.h"

namespace Bench {

using CoreTest::domain_configuration;
using CoreTest::milliseconds;
using CoreTest::symbol_entry;

// "S0000", "S0001", ...: the symbols of the many-symbol benchmarks.
inline std::string symbol_name(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "S%04d", index);
    return name;
}

inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh working directory, made current, and removed again at the end.
class WorkDir {
public:
    explicit WorkDir(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path / "historize");
        std::filesystem::current_path(path);
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    std::filesystem::path path;
};

// The extension with its per-value recording reachable from here.
class Recorder : public VexoChronovault::VexoChronovault {
public:
    explicit Recorder(VexoSrv::IVexoSrvExtHost* host) : VexoChronovault::VexoChronovault(host, 19.0) {}

    using VexoChronovault::VexoChronovault::database;
    using VexoChronovault::VexoChronovault::on_shutdown;
    using VexoChronovault::VexoChronovault::recording;
    using VexoChronovault::VexoChronovault::symboldata_add_update_entry;
};

// What recording leaves before `first_ms`: a symboldata row for each of
// `symbols` (rowids 1, 2, ...) and `records` raw records with their value
// rows, tick by tick `interval_ms` apart, the symbols' rows interleaved as a
// loop writes them. Into the tables as they are, in one transaction.
inline bool write_history(Database& db, int symbols, int64_t records, int64_t first_ms, int64_t interval_ms)
{
    Transaction transaction(db);
    if (!transaction.begin().success()) {
        return false;
    }
    const int64_t per_symbol = records / symbols;
    {
        Query symbol_row(db, "INSERT INTO symboldata (symbol, count, archived) VALUES (?, ?, 0)");
        Query value_row(db, "INSERT INTO value (value, flag, result, extension_result) VALUES (?, 0, 0, 0)");
        Query record_row(db,
                         "INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (?, ?, ?, 0, 0)");
        for (int i = 0; i < symbols; ++i) {
            symbol_row << symbol_name(i) << static_cast<int32_t>(per_symbol);
            if (!symbol_row.Exec()) {
                return false;
            }
        }
        for (int64_t tick = 0; tick < per_symbol; ++tick) {
            for (int i = 0; i < symbols; ++i) {
                value_row << static_cast<double>(tick + i);
                if (!value_row.Exec()) {
                    return false;
                }
                record_row << db.insert_id() << static_cast<int64_t>(i + 1)
                           << first_ms - (per_symbol - tick) * interval_ms;
                if (!record_row.Exec()) {
                    return false;
                }
            }
        }
    }
    return transaction.commit().success();
}

} // namespace Bench
