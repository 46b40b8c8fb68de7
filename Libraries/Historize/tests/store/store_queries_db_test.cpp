// Lookups and one-statement updates of symboldata, structure and record.

#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"
#include "store_fixture.h"
#include "tick_statements.h"

using namespace VexoChronovault;
using store_test::StoreTest;

// Seeds a small fixed set of rows whose ids the tests spell out as numbers. Adding or reordering a
// seed row shifts those ids and the expected values with them.
class StoreQueriesTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        open_current_schema();
        // Symbol A in archives 0 and 1 (rowids 1, 2), B (rowid 3); a struct
        // symbol M whose member is named A, like the symbol.
        exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('A', 4, 0), ('A', 2, 1), ('B', 9, 0)");
        // Roots have a NULL parentid. The member A sits in archive 3, above both roots named A, so
        // a lookup by name that forgets the parentid condition would answer archive 3 and type 4
        // instead of archive 1 and type 3.
        exec("INSERT INTO structure (id, symbol, type, parentid, path, archived) VALUES "
             "(1, 'A', 2, NULL, NULL, 0), (2, 'A', 3, NULL, NULL, 1), (3, 'M', 7, NULL, NULL, 2), "
             "(4, 'A', 4, 3, 'M::A', 3)");
        // The rows get ids 1 to 5. Symbol 2 has its times out of insertion order (200, 300, 250),
        // so sorting by id and sorting by time give different results.
        exec("INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES "
             "(10, 1, 100, 0, 0), (11, 2, 200, 0, 1), (12, 2, 300, 3, 1), (13, 2, 250, 0, 1), (14, 3, 50, 0, 0)");
    }
};

TEST_F(StoreQueriesTest, LookupsReadTheNewestRowOrZero)
{
    struct Case {
        const char* name;
        std::function<int32_t()> lookup;
        int32_t expected;
    };
    // The newest row is the one with the highest archive: A has archives 0 and 1, so its id is 2.
    // The raw count of symbol 2 in archive 1 is 2, because values 11 and 13 have filter 0 and
    // value 12 has filter 3.
    const Case cases[] = {
        {"symboldata id", [&] { return query_symboldata_id_by_symbol(db, "A"); }, 2},
        {"symboldata archive", [&] { return query_symboldata_archive(db, "A"); }, 1},
        {"symboldata count", [&] { return query_symboldata_count(db, "A", 0); }, 4},
        {"structure archive", [&] { return query_structure_archive_version(db, "A"); }, 1},
        {"structure type", [&] { return query_structure_symbol_type(db, "A"); }, 3},
        {"record archive", [&] { return query_record_archive_version(db, 2); }, 1},
        {"raw record count", [&] { return query_record_count_by_symbol(db, 2, 1); }, 2},
        // Never stored: every lookup gives 0.
        {"unknown id", [&] { return query_symboldata_id_by_symbol(db, "X"); }, 0},
        {"unknown archive", [&] { return query_symboldata_archive(db, "X"); }, 0},
        {"unknown count", [&] { return query_symboldata_count(db, "X", 0); }, 0},
        {"unknown structure archive", [&] { return query_structure_archive_version(db, "X"); }, 0},
        {"unknown type", [&] { return query_structure_symbol_type(db, "X"); }, 0},
        {"unknown record archive", [&] { return query_record_archive_version(db, 99); }, 0},
        {"unknown record count", [&] { return query_record_count_by_symbol(db, 99, 0); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(), c.expected) << c.name;
}

TEST_F(StoreQueriesTest, WritesChangeExactlyTheirRows)
{
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* check;
        const char* expected;
    };
    // Each check reads more than the row that was written, so a statement that reaches too far
    // shows up. Deleting the records of symbol 2 takes 11, 12 and 13 and leaves "10,14". The type
    // update for archive 3 and the root delete for archive 3 find only the member A there, so both
    // change nothing.
    const Case cases[] = {
        {"add entry twice keeps one row per archive",
         [&] {
             query_symboldata_add_entry(db, 1, "C", 0);
             query_symboldata_add_entry(db, 1, "C", 0);
             query_symboldata_add_entry(db, 1, "C", 1);
         },
         "SELECT group_concat(archived) FROM symboldata WHERE symbol = 'C'", "0,1"},
        {"close an archive: the next after the newest row, whatever the records say",
         [&] { exec("INSERT INTO symboldata VALUES ('D', 0, 0), ('D', 0, 3)"); close_archive_open_next(db, "D"); },
         "SELECT group_concat(archived) FROM symboldata WHERE symbol = 'D'", "0,3,4"},
        {"update count", [&] { query_symboldata_update_count(db, 42, "A", 1); },
         "SELECT group_concat(count) FROM symboldata WHERE symbol = 'A' ORDER BY archived", "4,42"},
        {"rename symboldata leaves names that only start alike",
         [&] { exec("INSERT INTO symboldata VALUES ('AB', 1, 0)"); query_symboldata_rename_symbol(db, "A", "Z"); },
         "SELECT group_concat(symbol) FROM (SELECT symbol FROM symboldata ORDER BY rowid)", "Z,Z,B,AB"},
        {"delete symboldata row", [&] { query_symboldata_delete_symbolid(db, 3); },
         "SELECT COUNT(*) FROM symboldata WHERE symbol = 'B'", "0"},
        {"delete records of a symbol id, every archive and filter", [&] { query_record_delete_symbol(db, 2); },
         "SELECT group_concat(valueid) FROM record", "10,14"},
        {"rename structure touches the root only", [&] { query_structure_rename_symbol(db, "A", "Z"); },
         "SELECT group_concat(symbol) FROM (SELECT symbol FROM structure ORDER BY id)", "Z,Z,M,A"},
        {"root type update leaves a member of that name",
         [&] { query_structure_update_type(db, 9, "A", 0); query_structure_update_type(db, 9, "A", 3); },
         "SELECT group_concat(type) FROM (SELECT type FROM structure ORDER BY id)", "9,3,7,4"},
        {"root delete leaves a member of that name", [&] { query_structure_delete_entry(db, "A", 3); },
         "SELECT COUNT(*) FROM structure", "4"},
    };
    for (const Case& c : cases) {
        // The cases share the seeded rows, and several rename or delete A. The savepoint gives
        // each case the same starting point, whatever its position in the list.
        exec("SAVEPOINT s");
        c.write();
        EXPECT_EQ(single(c.check), c.expected) << c.name;
        // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE then removes it, so
        // savepoints do not pile up over the loop.
        exec("ROLLBACK TO s");
        exec("RELEASE s");
    }
}

TEST_F(StoreQueriesTest, WritesWithoutTheirTableThrowDatabase)
{
    exec("DROP TABLE symboldata");
    try {
        query_symboldata_update_count(db, 1, "A", 0);
        // FAIL records the failure and returns from the test; it throws nothing that the handler
        // below could catch.
        FAIL() << "no exception";
    } catch (const HistorizeException& e) {
        EXPECT_EQ(e.error_value(), DATABASE);
        EXPECT_STREQ(e.what(), "");
    }
    // A lookup that cannot run fails too: its 0 would pass for an answer.
    try {
        query_symboldata_count(db, "A", 0);
        FAIL() << "a lookup without its table answered";
    } catch (const HistorizeException& e) {
        EXPECT_EQ(e.error_value(), DATABASE);
    }
}

TEST_F(StoreQueriesTest, RootEntryIsWrittenWithoutParentAndPath)
{
    // Without a parent the entry is a root, and the path passed in is dropped: the column stays
    // NULL although "ignored" was given.
    const int64_t id = query_structure_entry(db, "R", 2, 5, std::nullopt, "ignored", false);
    // In SQL, joining anything with NULL gives NULL, so without ifnull the whole line would
    // collapse to a single NULL.
    EXPECT_EQ(single("SELECT symbol || '|' || type || '|' || archived || '|' || ifnull(parentid, 'NULL') || '|' || "
                     "ifnull(path, 'NULL') FROM structure WHERE id = " + std::to_string(id)),
              "R|2|5|NULL|NULL");
}

// A tick's operations put each named field into its own column and read the
// rows they name, of the symbol and archive they are given only.
TEST_F(StoreQueriesTest, TickOperationsKeepTheirFieldsApart)
{
    ExecuteQueriesEachTick tick(db);
    ASSERT_TRUE(tick.add_symboldata_row("C", 5, 3));
    ASSERT_TRUE(tick.set_symboldata_count(8, "A", 1));
    // The first argument is the amount, the second the rowid, the third the archive. Row 2 was
    // just set to 8, so it ends at 11.
    ASSERT_TRUE(tick.add_to_symboldata_count(3, 2, 1));
    // True means that the statement ran, not that a row changed: rowid 1 exists, but in archive 0.
    ASSERT_TRUE(tick.add_to_symboldata_count(3, 1, 1)) << "row 1 is of archive 0: nothing moves";
    EXPECT_EQ(rows("SELECT symbol || ':' || count || ':' || archived FROM symboldata ORDER BY rowid"),
              (std::vector<std::string>{"A:4:0", "A:11:1", "B:9:0", "C:5:3"}));
    EXPECT_EQ(tick.symboldata_count("A", 1), 11);
    // A missing row is nullopt here, unlike query_symboldata_count, which answers 0 for it.
    EXPECT_EQ(tick.symboldata_count("A", 2), std::nullopt);
    EXPECT_TRUE(tick.has_symboldata_row("C", 3));
    EXPECT_FALSE(tick.has_symboldata_row("C", 0));
    EXPECT_EQ(tick.symboldata_id("A"), 2);
    EXPECT_EQ(tick.symboldata_id("none"), 0);

    // Ties of `updated` go by id: the new row 6 comes after row 2.
    ASSERT_TRUE(tick.insert_record({15, 2, 200, 6, 1}));
    // The five inserted values all differ, so two fields bound in the wrong order would change
    // this line.
    EXPECT_EQ(single("SELECT valueid || '|' || symbolid || '|' || updated || '|' || filter || '|' || archived "
                     "FROM record WHERE id = 6"),
              "15|2|200|6|1");
    std::vector<std::string> oldest;
    // The limit of 3 cuts off one of four records: times 200 (id 2), 200 (id 6) and 250 (id 4) are
    // returned, and id 3 with time 300 is left out.
    for (const OldRecord& record : tick.oldest_records(2, 1, 3))
        oldest.push_back(std::to_string(record.id) + ":" + std::to_string(record.value_id));
    EXPECT_EQ(oldest, (std::vector<std::string>{"2:11", "6:15", "4:13"}));
    EXPECT_EQ(tick.oldest_value_ids(2, 1, 3), (std::vector<int64_t>{11, 15, 13}));
    // The full count takes every filter: values 11, 12, 13 and 15. The raw count drops 12 and 15,
    // whose filters are 3 and 6.
    EXPECT_EQ(tick.record_count(2, 1), 4);
    EXPECT_EQ(tick.raw_record_count(2, 1), 2);
    EXPECT_TRUE(tick.has_record_of_value(2, 1, 13));
    EXPECT_FALSE(tick.has_record_of_value(2, 0, 13));
    EXPECT_FALSE(tick.has_record_of_value(1, 1, 13));
    // Rewrites all five columns of the row with id 6, its symbol and archive included, so the
    // record moves away from symbol 2.
    ASSERT_TRUE(tick.update_record(6, {16, 3, 400, 4, 2}));
    EXPECT_EQ(single("SELECT valueid || '|' || symbolid || '|' || updated || '|' || filter || '|' || archived "
                     "FROM record WHERE id = 6"),
              "16|3|400|4|2");

    EXPECT_EQ(tick.root_type("A"), 3);
    EXPECT_EQ(tick.root_type("none"), 0);
    const std::optional<StoredStructure> stored = tick.stored_structure("A");
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->root_type, 3);
    EXPECT_EQ(stored->symboldata_archive, 1);
    EXPECT_EQ(stored->structure_archive, 1);
    EXPECT_FALSE(tick.stored_structure("none"));
    EXPECT_EQ(tick.structure_id_by_path("M::A", 3), 4);
    // The path exists in archive 3 only; the same path in another archive gives 0, which stands
    // for no entry.
    EXPECT_EQ(tick.structure_id_by_path("M::A", 0), 0);
}

// Each loop trims only its own symbol, also when value ids are shared.
TEST_F(StoreQueriesTest, DeleteOldestRecordsKeepsOtherSymbols)
{
    exec("DELETE FROM record");
    // Symbols 1 and 5 share the value ids 0 and 7. Deleting by value id alone would take rows of
    // symbol 5 along with those of symbol 1.
    exec("INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES "
         "(0, 1, 10, 0, 0), (0, 5, 5, 0, 0), (7, 1, 20, 0, 0), (7, 5, 1, 0, 0), (8, 1, 30, 0, 0)");
    ExecuteQueriesEachTick statements(db);
    // Removes the two oldest of symbol 1 in archive 0, times 10 and 20, and leaves 30. Symbol 5
    // keeps its rows although times 1 and 5 are older still.
    ASSERT_TRUE(statements.delete_oldest_records(1, 0, 2));
    EXPECT_EQ(rows("SELECT symbolid || ':' || updated FROM record ORDER BY symbolid, updated"),
              (std::vector<std::string>{"1:30", "5:1", "5:5"}));

    // A limit above the number of rows is no error: the two rows of symbol 5 go and the call still
    // succeeds.
    ASSERT_TRUE(statements.delete_oldest_records(5, 0, 100));
    EXPECT_EQ(rows("SELECT symbolid FROM record"), std::vector<std::string>{"1"});
}

TEST_F(StoreQueriesTest, PerTickStatementsOnAMissingTableStayBlocked)
{
    // The table goes before the statements are created, so those on record cannot be prepared.
    // Constructing the object still succeeds, and the failure appears when a statement is bound,
    // executed or stepped.
    exec("DROP TABLE record");
    ExecuteQueriesEachTick tick(db);
    TickStatements& statements = tick.statements();
    EXPECT_NE(statements.insert_record.add(int64_t{1}), 0);
    EXPECT_FALSE(statements.insert_record.Exec(ExecMode::Reset));
    EXPECT_THROW(statements.count_records_by_filter.Next(), InvalidArgumentException);
    EXPECT_THROW(single_row(statements.count_records_by_filter, int32_t{0}), InvalidArgumentException)
        << "a count that cannot run is no count of 0";
}

// A per-tick read whose step fails (its table gone for a moment) leaves its
// statement reset: the next tick binds it afresh instead of failing for good.
TEST_F(StoreQueriesTest, PerTickReadThatFailsCanRunAgain)
{
    ExecuteQueriesEachTick tick(db);
    // Runs the statement once while the table exists, so the failure below hits a statement that
    // has already worked.
    EXPECT_TRUE(tick.has_symboldata_row("A", 0));
    exec("ALTER TABLE symboldata RENAME TO symboldata_away");
    EXPECT_ANY_THROW(tick.has_symboldata_row("A", 0));
    exec("ALTER TABLE symboldata_away RENAME TO symboldata");
    EXPECT_TRUE(tick.has_symboldata_row("A", 0));
    // A different archive from the call before: a binding left over from that call would answer
    // true here.
    EXPECT_FALSE(tick.has_symboldata_row("A", 7));
}

// Per-tick lookups by name use an index instead of scanning the table.
TEST_F(StoreQueriesTest, PerTickNameLookupsUseAnIndex)
{
    // The SQL is written out here instead of being taken from TickStatements, so the test covers
    // the indexes for these query shapes. A per-tick lookup with other conditions needs its own
    // line.
    const char* const lookups[] = {
        "SELECT count FROM symboldata WHERE symbol = 'A' AND archived = 0",
        "SELECT rowid FROM symboldata WHERE symbol = 'A' ORDER BY archived DESC LIMIT 1;",
        "SELECT type FROM structure WHERE symbol = 'A' AND parentid IS NULL ORDER BY archived DESC LIMIT 1",
        "SELECT id, valueid FROM record WHERE symbolid = 1 AND archived = 0 ORDER BY updated ASC LIMIT 1",
    };
    for (const char* sql : lookups) {
        std::string plan;
        for (const std::string& row : rows(std::string("EXPLAIN QUERY PLAN ") + sql))
            plan += row + "\n";
        // SQLite describes reading through a whole table or index as SCAN and a keyed lookup as
        // SEARCH, so one SCAN anywhere in the plan fails the query.
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    }
}
