// Several threads write through one serialized connection, as the commit tick,
// the store loops and the requests of the extension do.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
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

namespace {

constexpr int kEarlierRows = 5;

void insert_rows(Database& db, int rows)
{
    for (int i = 0; i < rows; ++i)
        ASSERT_FALSE(db.execute("INSERT INTO t(tag) VALUES('x');"));
}

void write_nothing(Database& db) { ASSERT_FALSE(db.execute("UPDATE t SET tag = tag WHERE id < 0;")); }

void reopen(Database& db)
{
    const std::string path = db.path();
    db.close();
    db.open(path);
}

struct Outcome {
    int64_t first_id;
    int64_t second_id;
    bool first_changed;
    bool second_changed;
};

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.first_id == b.first_id && a.second_id == b.second_id && a.first_changed == b.first_changed &&
           a.second_changed == b.second_changed;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "ids " << o.first_id << "/" << o.second_id << ", changed " << o.first_changed << "/"
               << o.second_changed;
}

Outcome outcome_of(const Database& first, const Database& second)
{
    return {first.insert_id(), second.insert_id(), first.changed(), second.changed()};
}

} // namespace

// One thread writes on two connections that another thread has already
// inserted on: each connection keeps the thread's own outcome, a connection it
// has not inserted on reads 0, and a reopened one starts again at 0.
TEST(SharedConnection, EachConnectionKeepsTheOutcomeOfEachThread)
{
    struct Case {
        const char* label;
        std::function<void(Database& first, Database& second)> act;
        Outcome on_the_thread;
        // What the thread that inserted kEarlierRows on both before reads afterwards.
        Outcome on_the_earlier_thread;
    };
    const Outcome earlier{kEarlierRows, kEarlierRows, true, true};
    const Case cases[] = {
        {"nothing written", [](Database&, Database&) {}, {0, 0, false, false}, earlier},
        {"inserts on both",
         [](Database& first, Database& second) {
             insert_rows(first, 3);
             insert_rows(second, 1);
         },
         {kEarlierRows + 3, kEarlierRows + 1, true, true},
         earlier},
        {"an insert on one, a write that changes nothing on the other",
         [](Database& first, Database& second) {
             insert_rows(first, 2);
             write_nothing(second);
         },
         {kEarlierRows + 2, 0, true, false},
         earlier},
        {"the first reopened after inserts on both",
         [](Database& first, Database& second) {
             insert_rows(first, 2);
             insert_rows(second, 1);
             reopen(first);
         },
         {0, kEarlierRows + 1, false, true},
         {0, kEarlierRows, false, true}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Database first;
        Database second;
        first.open(dir.file("first.db"));
        second.open(dir.file("second.db"));
        for (Database* db : {&first, &second}) {
            ASSERT_FALSE(db->execute("DROP TABLE IF EXISTS t; CREATE TABLE t(id INTEGER PRIMARY KEY, tag TEXT);"));
            insert_rows(*db, kEarlierRows);
        }
        Outcome seen{};
        std::thread([&] {
            c.act(first, second);
            seen = outcome_of(first, second);
        }).join();
        EXPECT_EQ(seen, c.on_the_thread) << c.label;
        EXPECT_EQ(outcome_of(first, second), c.on_the_earlier_thread) << c.label;
    }
}

// A connection created where a destroyed one lived must not read the old
// one's outcome, nor may the old one's slot stay behind under that address.
TEST(SharedConnection, ANewConnectionAtAnOldAddressStartsAtZero)
{
    std::optional<Database> db;
    db.emplace();
    const Database* first_address = &*db;
    db->open(":memory:");
    ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, tag TEXT);"));
    insert_rows(*db, kEarlierRows);
    ASSERT_EQ(db->insert_id(), kEarlierRows);

    db.reset();
    db.emplace();
    ASSERT_EQ(&*db, first_address);
    EXPECT_FALSE(db->changed());
    db->open(":memory:");
    EXPECT_EQ(db->insert_id(), 0);
    EXPECT_FALSE(db->changed());
}

// One thread writes on more live connections than it keeps outcomes for in
// its own slots, replaces some of them by new ones, lets others go and writes
// again: every connection still gives the thread its own last insert id and
// change flag, whether its outcome sits in a slot or not.
TEST(SharedConnection, ManyLiveConnectionsOnOneThreadEachKeepTheirOwn)
{
    const auto open_new = [] {
        auto db = std::make_unique<Database>();
        db->open(":memory:");
        EXPECT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, tag TEXT);"));
        return db;
    };
    std::vector<std::unique_ptr<Database>> early;
    for (int i = 0; i < 4; ++i) {
        early.push_back(open_new());
        insert_rows(*early.back(), 1);
    }
    constexpr int kConnections = 20;
    std::vector<std::unique_ptr<Database>> connections;
    for (int i = 0; i < kConnections; ++i) {
        connections.push_back(open_new());
        insert_rows(*connections.back(), i + 1);
    }
    for (int i = 0; i < kConnections; i += 3) {
        connections[i].reset();
        connections[i] = open_new();
        EXPECT_EQ(connections[i]->insert_id(), 0) << "replaced connection " << i;
    }
    early.clear();
    for (int i = 0; i < kConnections; i += 2)
        write_nothing(*connections[i]);
    for (int i = 0; i < kConnections; ++i) {
        const int64_t id = i % 3 == 0 ? 0 : i + 1;
        EXPECT_EQ(connections[i]->insert_id(), id) << "connection " << i;
        EXPECT_EQ(connections[i]->changed(), i % 2 != 0 && i % 3 != 0) << "connection " << i;
    }
}
