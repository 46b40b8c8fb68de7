// Which working-directory files count as our backups, and their order.
// Expected times computed independently with Python's datetime.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chronovault/backup_names.h"

using VexoChronovault::backup_file_time;
using VexoChronovault::BackupFile;
using VexoChronovault::list_backup_files;

TEST(BackupFileNames, OnlyOurOwnNamesCarryATime)
{
    struct Case {
        const char* name;
        std::optional<int64_t> ns;
    };
    const Case cases[] = {
        {"backup_2026-12-14T08_20_41Z.historize", 1797236441000000000},
        {"backup_2026-12-14T08_20_41.5Z.historize", 1797236441500000000},
        {"backup_2026-12-14T08_20_41.0000001Z.historize", 1797236441000000100},
        // Not ours: other names that happen to end in "historize".
        {"notes.historize", std::nullopt},
        {"historize", std::nullopt},
        {"backup_.historize", std::nullopt},
        {"backup_yesterday.historize", std::nullopt},
        {"mybackup_2026-12-14T08_20_41Z.historize", std::nullopt},
        {"backup_2026-12-14T08_20_41Z.historize.db", std::nullopt},
        {"backup_2026-12-14T08_20_41Zhistorize", std::nullopt},
        // Parses as a time, but is not the text a backup of ours carries.
        {"backup_2026-12-14T08_20_41.50Z.historize", std::nullopt},
        {"backup_2026-12-14T08:20:41Z.historize", std::nullopt},
        {"backup_2026-12-14T08_20_41+01_00.historize", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(backup_file_time(c.name), c.ns) << c.name;
    }
}

TEST(BackupFileNames, OldestFirstByTheTimeInTheName)
{
    // Within one second the text order is wrong: "Z" sorts after every digit,
    // so the backup at the whole second would look like the newest.
    const std::vector<std::string> listed = {
        "backup_2026-12-14T08_20_41.5Z.historize",
        "notes.historize",
        "backup_2026-12-14T08_20_41Z.historize",
        "backup_2026-12-14T08_20_40.9999999Z.historize",
        "backup_2026-12-14T08_20_41.0000001Z.historize",
    };
    std::vector<BackupFile> backups = list_backup_files(listed);
    std::sort(backups.begin(), backups.end());
    std::vector<std::string> names;
    for (const BackupFile& backup : backups) {
        names.push_back(backup.name);
    }
    const std::vector<std::string> expected = {
        "backup_2026-12-14T08_20_40.9999999Z.historize",
        "backup_2026-12-14T08_20_41Z.historize",
        "backup_2026-12-14T08_20_41.0000001Z.historize",
        "backup_2026-12-14T08_20_41.5Z.historize",
    };
    EXPECT_EQ(names, expected);
}
