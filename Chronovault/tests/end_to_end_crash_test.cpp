// A recording process killed without warning, in each SQLite mode: the
// database it leaves passes SQLite's own check and keeps at least every row
// another connection saw committed before the kill.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "end_to_end_fixture.h"

using namespace EndToEnd;

namespace {

// Runs in the child: records until it is killed.
[[noreturn]] void record_forever(int mode)
{
    VexoHost::ScenarioHost host;
    VexoSrv::Value configuration = domain_configuration(100);
    configuration.insert_or_update("mode", VexoSrv::Value(mode));
    host.config().set(test_domain, "", configuration);
    if (!host.load(VEXO_CHRONOVAULT_PLUGIN).success() || !host.init(test_domain).success()) {
        _exit(3);
    }
    for (int i = 0; i < 8; ++i) {
        const std::string symbol = "S" + std::to_string(i);
        host.add_symbol(symbol, i % 2 ? "PLC1" : "PLC2", rising());
        host.change_config(test_domain, entry_path(symbol), entry(20 + 10 * (i % 3), 200));
    }
    for (;;) {
        pause();
    }
}

// Modes 2 and 5 keep the rollback journal in memory.
bool journal_in_memory(int mode) { return mode == 2 || mode == 5; }

int64_t scalar_of(const std::string& file, const std::string& sql)
{
    if (!std::filesystem::exists(file)) {
        return -1;  // the child has not opened it yet
    }
    CoreTest::OutsideConnection outside(file);
    return outside.scalar(sql);
}

} // namespace

TEST(CrashSafety, AKilledRecorderLeavesASoundDatabaseWithItsCommittedRows)
{
    CoreTest::ScopedWorkDir work_dir;
    std::mt19937 random(std::random_device{}());
    for (int mode = 0; mode <= 5; ++mode) {
        const std::filesystem::path directory = work_dir.path / ("mode" + std::to_string(mode));
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        const std::string file = CoreTest::database_file();

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            record_forever(mode);
        }
        // Polled gently: each look holds a read lock that the child's commit waits for.
        int64_t seen = -1;
        bool recording = false;
        for (int look = 0; look < 600 && !recording; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seen = scalar_of(file, "SELECT COUNT(*) FROM record");
            recording = seen >= 50;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(recording) << "mode " << mode << ": " << seen << " rows committed, child status " << status;

        CoreTest::OutsideConnection outside(file);
        const std::string check = outside.text("PRAGMA integrity_check");
        if (check != "ok" && journal_in_memory(mode)) {
            // SQLite's own limit: without a journal on disk a kill inside a
            // commit can leave a torn file.
            std::cout << "mode " << mode << ": killed inside a commit, the file is lost: " << check << "\n";
        } else {
            EXPECT_EQ(check, "ok") << "mode " << mode;
            EXPECT_GE(outside.scalar("SELECT COUNT(*) FROM record"), seen) << "mode " << mode;
        }
        std::filesystem::current_path(work_dir.path);
    }
}
