// Several threads write through one serialized connection, as the commit tick,
// the store loops and the requests of the extension do.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "helper/database.h"
#include "helper/query.h"
#include "sqlite_test_support.h"

using sqlite_test::TempDir;

namespace {

struct Mismatch {
    int64_t id;
    std::string expected;
};

// Each thread inserts rows carrying its own tag and checks, through the id that
// insert_id() gives it, that the row is its own; in between it runs an UPDATE
// that changes nothing, for which changed() must say false.
void insert_tagged(Database& db, const std::string& tag, int rows, std::vector<Mismatch>& mismatches,
                   int& wrong_changed)
{
    Query insert(db, "INSERT INTO t(tag) VALUES(?)");
    Query no_op(db, "UPDATE t SET tag = tag WHERE id < 0");
    Query owner(db, "SELECT tag FROM t WHERE id = ?");
    for (int i = 0; i < rows; ++i) {
        insert << tag;
        ASSERT_TRUE(insert.Exec());
        const int64_t id = db.insert_id();
        if (!db.changed())
            ++wrong_changed;
        ASSERT_TRUE(no_op.Exec());
        if (db.changed())
            ++wrong_changed;
        owner << id;
        std::string found;
        if (owner.Next())
            owner >> found;
        owner.Reset();
        if (found != tag)
            mismatches.push_back({id, tag});
    }
}

} // namespace

TEST(SharedConnection, InsertIdAndChangedBelongToTheCallingThread)
{
    TempDir dir;
    for (const std::string& path : {dir.file("shared.db"), std::string(":memory:")}) {
        Database db;
        db.open(path);
        ASSERT_EQ(db.sqlite_mode(5), 0);
        ASSERT_FALSE(db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, tag TEXT);"));

        constexpr int kThreads = 4;
        constexpr int kRows = 1500;
        std::vector<std::vector<Mismatch>> mismatches(kThreads);
        std::vector<int> wrong_changed(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(insert_tagged, std::ref(db), "thread" + std::to_string(t), kRows,
                                 std::ref(mismatches[t]), std::ref(wrong_changed[t]));
        for (std::thread& thread : threads)
            thread.join();

        for (int t = 0; t < kThreads; ++t) {
            EXPECT_TRUE(mismatches[t].empty()) << path << ": thread " << t << " got row " << mismatches[t][0].id
                                               << " of another thread (" << mismatches[t].size() << " times)";
            EXPECT_EQ(wrong_changed[t], 0) << path << ": thread " << t;
        }
        db.close();
    }
}
