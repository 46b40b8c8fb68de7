#pragma once
// Fixtures of the store tests: a host that keeps the log messages it is sent,
// a database in a fresh working directory, and small SQL helpers that read
// the database back independently of the store's own statements.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "VexoSrvExtApi.h"
#include "VexoSrvExtData.h"
#include "helper/database.h"
#include "helper/query.h"
#include "historize/historize_db.h"

namespace store_test {

struct LoggedMessage {
    std::string name;
    std::string domain;
    std::vector<std::string> parameters;
};

// Keeps every log message; every other host service is refused.
class LogHost : public VexoSrv::IVexoSrvExtHost {
public:
    // Parameters are looked up under the keys "0" to "9", and unset ones are skipped. The vector
    // is therefore compact: with only "0" and "2" set it has two elements, and index 1 holds
    // parameter "2". The lock covers just the append, since the entry is built in a local first.
    VexoSrv::ErrorValue send_log_message(const VexoSrv::Context& context, const VexoSrv::Message& message) override
    {
        LoggedMessage logged{message.name(), context.domain(), {}};
        for (int i = 0; i < 10; ++i) {
            const VexoSrv::Value& parameter = message.parameters()[std::to_string(i)];
            if (parameter.isset())
                logged.parameters.push_back(parameter.get_string());
        }
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(logged);
        return VexoSrv::ErrorValue::SUCCESS;
    }
    VexoSrv::ErrorValue reserved_slot_1() override { return refused; }
    VexoSrv::ErrorValue reserved_slot_2() override { return refused; }
    VexoSrv::ErrorValue reserved_slot_3() override { return refused; }
    VexoSrv::ErrorValue execute_command_group(const VexoSrv::Context&, VexoSrv::CommandGroup&) override { return refused; }
    VexoSrv::ErrorValue execute_command(const VexoSrv::Context&, VexoSrv::Command&) override { return refused; }
    VexoSrv::ErrorValue reserved_slot_6() override { return refused; }
    VexoSrv::ErrorValue register_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvListener*) override { return refused; }
    VexoSrv::ErrorValue reserved_slot_8() override { return refused; }
    VexoSrv::ErrorValue register_config_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvConfigListener*,
                                                 const VexoSrv::Value&) override { return refused; }
    VexoSrv::ErrorValue register_domain_config_listener(const VexoSrv::Context&, const char*,
                                                        VexoSrv::IVexoSrvConfigListener*,
                                                        const VexoSrv::Value&) override { return refused; }
    VexoSrv::ErrorValue unregister_listener(const VexoSrv::Context&, VexoSrv::IVexoSrvListener*) override { return refused; }
    VexoSrv::ErrorValue reserved_slot_12() override { return refused; }
    VexoSrv::ErrorValue reserved_slot_13() override { return refused; }
    VexoSrv::ErrorValue set_config_value(const VexoSrv::Context&, const char*, const VexoSrv::Value&) override { return refused; }
    VexoSrv::Value get_config_value(const VexoSrv::Context&, const char*) override { return {}; }
    VexoSrv::ErrorValue reserved_slot_16() override { return refused; }

    // Hands over the messages and leaves the list empty under one lock, so a second call returns
    // only what was logged in between.
    std::vector<LoggedMessage> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(messages, {});
    }

private:
    static constexpr VexoSrv::ErrorValue refused = VexoSrv::ErrorValue::NOT_IMPLEMENTED;
    std::mutex mutex;
    std::vector<LoggedMessage> messages;
};

// A fresh working directory with the log host installed; both undone at the end.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be read before the directory changes below, because TearDown returns to it.
        previous_dir = std::filesystem::current_path();
        // The process id keeps test processes that run at the same time apart, and the test name
        // separates tests within one process. Leftovers of an earlier run with the same id are
        // removed before the directory is created.
        work_dir = std::filesystem::path(::testing::TempDir()) /
                   ("historize_store_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(work_dir);
        std::filesystem::create_directories(work_dir);
        std::filesystem::current_path(work_dir);
        VexoSrv::initialize_api(&log_host);
        context.set_domain("VexoChronovault");
    }

    void TearDown() override
    {
        // The order matters: the database closes while the host is still installed, and the
        // process leaves the directory before it is deleted.
        db.close();
        VexoSrv::initialize_api(nullptr);
        std::filesystem::current_path(previous_dir);
        std::filesystem::remove_all(work_dir);
    }

    // An in-memory database with the current schema.
    void open_current_schema()
    {
        db.open(":memory:");
        VexoChronovault::initialize_queries(db, context);
        VexoChronovault::drop_and_create_indexes(db, context);
        // Drops whatever creating the schema logged, so a test that counts messages sees only its
        // own.
        log_host.taken();
    }

    // Runs SQL text through the C API; fails the test on an error.
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        // The text may hold several statements; SQLite stops at the first that fails, and the ones
        // before it have already run. The error text is allocated by SQLite and has to go back
        // through sqlite3_free.
        if (sqlite3_exec(db.db(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
            sqlite3_free(error);
        }
    }

    // The rows of a query as "|"-joined texts (NULL as "NULL").
    std::vector<std::string> rows(const std::string& sql)
    {
        std::vector<std::string> result;
        sqlite3_stmt* statement = nullptr;
        // Only the first statement of the text is compiled. On failure the handle stays null, so
        // the early return leaves nothing to finalize.
        if (sqlite3_prepare_v2(db.db(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db.db());
            return result;
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0)
                    row += "|";
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            result.push_back(row);
        }
        // A step that fails (a locked file included) fails the test, never
        // reads as fewer rows.
        if (step != SQLITE_DONE) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db.db());
        }
        // Comes after sqlite3_errmsg has been read, and on the failure path too: a statement left
        // open would keep the connection from closing.
        sqlite3_finalize(statement);
        return result;
    }

    std::string single(const std::string& sql)
    {
        const std::vector<std::string> result = rows(sql);
        return result.empty() ? std::string("<none>") : result.front();
    }

    int64_t count(const std::string& sql) { return std::stoll(single(sql)); }

    // Declared before db and so destroyed after it. The API holds a plain pointer to this member
    // until TearDown passes nullptr.
    LogHost log_host;
    VexoSrv::Context context;
    Database db;
    std::filesystem::path work_dir;
    std::filesystem::path previous_dir;
};

} // namespace store_test
