// Type trees in `structure`, value trees in `value`, removal of a symbol,
// start-up clean-up and the configuration path helpers.

#include "historize/historize_errors.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"
#include "store_fixture.h"

using namespace VexoChronovault;
using store_test::StoreTest;

namespace {

// Builds a struct value from name and value pairs. The members keep the order of the list, and the
// tests rely on it: {x, v} writes the row of x before that of v.
VexoSrv::Value member_struct(std::initializer_list<std::pair<const char*, VexoSrv::Value>> members)
{
    VexoSrv::Value value(VexoSrv::ValueType::Struct);
    for (const auto& [name, member] : members)
        value[name] = member;
    return value;
}

// Starts from an empty value of type Vector, so the result is a vector even for an empty list.
VexoSrv::Value vector_of(std::initializer_list<VexoSrv::Value> elements)
{
    VexoSrv::Value value(VexoSrv::ValueType::Vector);
    for (const VexoSrv::Value& element : elements)
        value.push_back(element);
    return value;
}

// Motor {axes: [{speed: 1.5}, {speed: 2.5}], name: "m"}
VexoSrv::Value motor()
{
    return member_struct({{"axes", vector_of({member_struct({{"speed", 1.5}}), member_struct({{"speed", 2.5}})})},
                          {"name", "m"}});
}

} // namespace

// Starts from empty tables, unlike the seeded fixture of the query tests, so the first structure
// row a test inserts gets id 1.
class StructureTreeTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        open_current_schema();
    }

    // The tree as "symbol:type:path:parent symbol" lines in id order.
    std::vector<std::string> tree(int archive)
    {
        // The left join keeps the roots, whose NULL parentid matches no row. Both ifnull calls are
        // needed because one NULL would turn the whole joined line into NULL.
        return rows("SELECT s.symbol || ':' || s.type || ':' || ifnull(s.path, 'NULL') || ':' || "
                    "ifnull(p.symbol, 'NULL') FROM structure s LEFT JOIN structure p ON p.id = s.parentid "
                    "WHERE s.archived = " + std::to_string(archive) + " ORDER BY s.id");
    }
    std::vector<std::string> everything();
};

TEST_F(StructureTreeTest, StructWithNestedVectorsGivesOneRowPerNode)
{
    insert_structure(db, motor(), "Motor", 0, false, std::nullopt, "");
    // Nodes are written depth first, each parent before its children. Members are joined to the
    // path with "::" and elements as "[0]" without it, and the symbol of an element is its index.
    // The root alone has neither path nor parent.
    EXPECT_EQ(tree(0), (std::vector<std::string>{
                           "Motor:7:NULL:NULL",
                           "axes:5:Motor::axes:Motor",
                           "0:7:Motor::axes[0]:axes",
                           "speed:3:Motor::axes[0]::speed:0",
                           "1:7:Motor::axes[1]:axes",
                           "speed:3:Motor::axes[1]::speed:1",
                           "name:4:Motor::name:Motor",
                       }));
    EXPECT_TRUE(is_structure(db, "Motor"));
    EXPECT_FALSE(is_structure(db, "speed")) << "a member named so is not a symbol";
}

TEST_F(StructureTreeTest, ScalarGivesOneRootRow)
{
    insert_structure(db, VexoSrv::Value(5), "A", 0, false, std::nullopt, "");
    // A plain value is a single root row with its own type, here 2 for an integer, which is why
    // is_structure denies it.
    EXPECT_EQ(tree(0), std::vector<std::string>{"A:2:NULL:NULL"});
    EXPECT_FALSE(is_structure(db, "A"));
}

// An update rewrites the types of the tree it means, whatever row the
// connection inserted last, and adds the nodes the new type has.
TEST_F(StructureTreeTest, UpdateRewritesTheMeantTree)
{
    // S takes ids 1 to 4 (S, x, v, v[0]) and Other takes 5 and 6, so the connection's last insert
    // id points into Other when the update of S begins.
    insert_structure(db, member_struct({{"x", 1}, {"v", vector_of({true})}}), "S", 0, false, std::nullopt, "");
    insert_structure(db, member_struct({{"x", 1}}), "Other", 0, false, std::nullopt, "");  // last insert id
    const std::vector<std::string> other_before = rows("SELECT type FROM structure WHERE path LIKE 'Other%'");

    // The same symbol and archive, now with the update flag set. x turns from type 2 to 3 and the
    // element of v to type 2, both in their existing rows. Only w is new and gets id 7, so it is
    // listed after the rows of Other.
    insert_structure(db, member_struct({{"x", 2.5}, {"v", vector_of({7})}, {"w", "new"}}), "S", 0, true,
                     std::nullopt, "");
    EXPECT_EQ(tree(0), (std::vector<std::string>{
                           "S:7:NULL:NULL",
                           "x:3:S::x:S",
                           "v:5:S::v:S",
                           "0:2:S::v[0]:v",
                           "Other:7:NULL:NULL",
                           "x:2:Other::x:Other",
                           "w:4:S::w:S",
                       }));
    EXPECT_EQ(rows("SELECT type FROM structure WHERE path LIKE 'Other%'"), other_before);
}

TEST_F(StructureTreeTest, DeletingAStructureRemovesTheWholeTree)
{
    insert_structure(db, motor(), "Motor", 0, false, std::nullopt, "");
    insert_structure(db, VexoSrv::Value(1), "B", 0, false, std::nullopt, "");
    // Id 1 is the root of Motor, the first row inserted. Its tree is three levels deep below the
    // root, so removing only direct children would leave the elements and their speed rows behind.
    delete_by_struct_id_from_structure_db(db, 1);
    EXPECT_EQ(tree(0), std::vector<std::string>{"B:2:NULL:NULL"});
}

TEST_F(StructureTreeTest, SubsymbolValuesGoBeforeTheirRoot)
{
    // Value 1 is a root with the parts 2 and 3, linked by root_valueid; value 4 stands alone.
    exec("INSERT INTO value (id, value, root_valueid) VALUES (1, NULL, NULL), (2, 1, 1), (3, 2, 1), (4, 9, NULL)");
    Query by_root(db, "DELETE FROM value WHERE root_valueid = ?;");
    Query by_id(db, "DELETE FROM value WHERE id = ?;");
    // With false, only the value itself is deleted. With true, as for value 1 below, the rows that
    // name it as their root go as well.
    EXPECT_EQ(delete_subsymbols_value(4, by_root, by_id, false), 0);
    EXPECT_EQ(rows("SELECT id FROM value ORDER BY id"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(delete_subsymbols_value(1, by_root, by_id, true), 0);
    EXPECT_TRUE(rows("SELECT id FROM value").empty());

    exec("DROP TABLE value");
    // Prepared after the table is dropped, so neither statement can run. The function reports this
    // through its return value and does not throw.
    Query broken_root(db, "DELETE FROM value WHERE root_valueid = ?;");
    Query broken_id(db, "DELETE FROM value WHERE id = ?;");
    EXPECT_EQ(delete_subsymbols_value(1, broken_root, broken_id, true), DATABASE);
}

TEST_F(StructureTreeTest, RemovingASymbolDeletesItsRowsOnly)
{
    // Three trees in insertion order: S in archive 0 (ids 1, 2), S in archive 1 (ids 3, 4) and T
    // in archive 2 (ids 5, 6).
    insert_structure(db, member_struct({{"x", 1}}), "S", 0, false, std::nullopt, "");
    insert_structure(db, member_struct({{"x", 1}}), "S", 1, false, std::nullopt, "");
    // T has a member named S, in an archive newer than both of S's own trees.
    insert_structure(db, member_struct({{"S", 1}}), "T", 2, false, std::nullopt, "");
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('S', 1, 0), ('S', 1, 1), ('T', 1, 2)");
    // The removal has to follow a chain: the name S gives symboldata rows 1 and 2, their records
    // give values 1 and 3, and those give the parts 2 and 4. Values 5 and 6 hang on T through
    // record value 5 and must stay.
    exec("INSERT INTO value (id, value, root_valueid) VALUES (1, NULL, NULL), (2, 1, 1), (3, NULL, NULL), "
         "(4, 2, 3), (5, NULL, NULL), (6, 3, 5)");
    exec("INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (1, 1, 1, 0, 0), "
         "(3, 2, 2, 0, 1), (5, 3, 3, 0, 0)");

    EXPECT_EQ(remove_symbol_from_db(db, "S"), 0);
    EXPECT_EQ(rows("SELECT symbol FROM symboldata"), std::vector<std::string>{"T"});
    EXPECT_EQ(rows("SELECT valueid FROM record"), std::vector<std::string>{"5"});
    EXPECT_EQ(rows("SELECT id FROM value ORDER BY id"), (std::vector<std::string>{"5", "6"}));
    // The newest tree of S goes; the older archive's tree and T's member S stay.
    EXPECT_EQ(rows("SELECT symbol || archived FROM structure ORDER BY id"),
              (std::vector<std::string>{"S0", "x0", "T2", "S2"}));
}

// Every row of every table, so that a removal that failed can be shown to
// have changed nothing.
std::vector<std::string> StructureTreeTest::everything()
{
    std::vector<std::string> all;
    // A row appears as its table and rowid, for example "record:2", so a comparison shows which
    // rows exist, not what their columns hold. Ordering by rowid makes two snapshots comparable.
    for (const char* table : {"symboldata", "record", "value", "structure"}) {
        for (const std::string& row : rows(std::string("SELECT '") + table + "' || ':' || quote(rowid) FROM " +
                                           table + " ORDER BY rowid"))
            all.push_back(row);
    }
    return all;
}

TEST_F(StructureTreeTest, AFailedRemovalLeavesEveryRowOfTheSymbol)
{
    // Each step of a removal refused in turn, outside and inside a transaction
    // that the caller would commit afterwards.
    const char* const refused_deletes[] = {"value", "record", "symboldata", "structure"};
    for (const bool in_caller_transaction : {false, true}) {
        for (const char* table : refused_deletes) {
            SCOPED_TRACE(std::string(table) + (in_caller_transaction ? " inside a transaction" : ""));
            // Clears what the previous round left. In an emptied symboldata the rowids start at 1
            // again, which the records below rely on when they name symbols 1 and 2.
            exec("DELETE FROM value; DELETE FROM record; DELETE FROM symboldata; DELETE FROM structure");
            insert_structure(db, member_struct({{"x", 1}}), "S", 0, false, std::nullopt, "");
            insert_structure(db, member_struct({{"x", 1}}), "S", 1, false, std::nullopt, "");
            exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('S', 1, 0), ('S', 1, 1)");
            exec("INSERT INTO value (id, value, root_valueid) VALUES (1, NULL, NULL), (2, 1, 1), "
                 "(3, NULL, NULL), (4, 2, 3)");
            exec("INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (1, 1, 1, 0, 0), "
                 "(3, 2, 2, 0, 1)");
            const std::vector<std::string> before = everything();
            // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the
            // transaction open. Deletes from earlier steps therefore stay in effect unless the
            // removal rolls them back itself.
            exec(std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + table +
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END");
            if (in_caller_transaction)
                exec("BEGIN");

            EXPECT_EQ(remove_symbol_from_db(db, "S"), DATABASE);
            if (in_caller_transaction)
                exec("COMMIT");
            EXPECT_EQ(everything(), before);
            // Taking the messages also empties the log, so the next round counts from zero.
            const auto logged = log_host.taken();
            ASSERT_EQ(logged.size(), 1u) << "one message after the last attempt";
            EXPECT_EQ(logged[0].name, "MSG_DELETE_FAILED");

            // Lets the second attempt through and frees the trigger name, which the next round
            // uses again.
            exec("DROP TRIGGER refuse");
            EXPECT_EQ(remove_symbol_from_db(db, "S"), 0) << "a later attempt removes it all";
            EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM symboldata) + (SELECT COUNT(*) FROM record) + "
                           "(SELECT COUNT(*) FROM value)"),
                      std::vector<std::string>{"0"});
            // The tree of archive 1 was the newest and is gone; the tree of archive 0 remains
            // although the symbol has no symboldata row left.
            EXPECT_EQ(rows("SELECT DISTINCT archived FROM structure"), std::vector<std::string>{"0"})
                << "only the newest tree goes";
        }
    }
}

TEST_F(StructureTreeTest, RemovingAnUnknownNameSucceeds)
{
    // A name without any rows counts as already removed: the result is 0 and nothing is logged.
    EXPECT_EQ(remove_symbol_from_db(db, "nothing"), 0);
    EXPECT_TRUE(log_host.taken().empty());
}

TEST_F(StructureTreeTest, FailedRemovalIsLoggedAndReported)
{
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('S', 1, 0)");
    exec("DROP TABLE record");
    // The table exists again but lacks the columns the removal uses, so its statements on record
    // fail although the table name is valid.
    exec("CREATE TABLE record (x INTEGER)");
    EXPECT_EQ(remove_symbol_from_db(db, "S"), DATABASE);
    const auto logged = log_host.taken();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].name, "MSG_DELETE_FAILED");
    EXPECT_EQ(logged[0].domain, "VexoChronovault");
    EXPECT_EQ(logged[0].parameters, std::vector<std::string>{"S"});
}

TEST_F(StructureTreeTest, InvalidRootEntriesAreRemovedAtStart)
{
    exec("INSERT INTO structure (symbol, type, parentid, path, archived) VALUES "
         "('S', 0, NULL, NULL, 0), ('S', 7, NULL, NULL, 0), "        // S: an empty root beside a real one
         "('speed', 0, NULL, NULL, 0), ('M', 7, NULL, NULL, 0), "    // a symbol named like members of M
         "('speed', 3, 4, 'M::a::speed', 0), ('speed', 3, 4, 'M::b::speed', 0), "
         "('S', 0, 4, 'M::S', 0)");                                  // an empty member named S stays
    // Of the seven rows only id 1 goes: a root of type 0 that has a root of type 7 with the same
    // name beside it. The root speed also has type 0 but stays, because the other rows with that
    // name are members of M (id 4) and not roots.
    delete_invalid_structure_entries(db);
    EXPECT_EQ(rows("SELECT symbol || type FROM structure ORDER BY id"),
              (std::vector<std::string>{"S7", "speed0", "M7", "speed3", "speed3", "S0"}));
}

TEST(ConfigurationPaths, SymbolNamesAreCutFromPaths)
{
    // The list prefix is cut when present, and a name without it passes unchanged. Anything below
    // the symbol is kept, as in "Motor::interval".
    const std::pair<std::string, std::string> historize[] = {
        {"historizedSymbolList::Motor", "Motor"},
        {"Motor", "Motor"},
        {"historizedSymbolList::Motor::interval", "Motor::interval"},
    };
    for (const auto& [path, symbol] : historize)
        EXPECT_EQ(extract_historize_symbol(path), symbol) << path;
    // Here the part after the symbol is cut too, so "SYMBOLS::Motor::SCHEMA" gives "Motor". A path
    // outside SYMBOLS comes back as it is.
    const std::pair<std::string, std::string> server[] = {
        {"SYMBOLS::Motor", "Motor"},
        {"SYMBOLS::Motor::SCHEMA", "Motor"},
        {"Other", "Other"},
    };
    for (const auto& [path, symbol] : server)
        EXPECT_EQ(extract_server_symbol(path), symbol) << path;
}

TEST(ConfigurationPaths, BackupSymbolHasTheShortestRecordedSpan)
{
    // Makes a complete, valid list entry. The span it covers is interval times maxEntries: 100 ms
    // with 1000 entries is 100 seconds.
    auto entry = [](int64_t interval_ms, int32_t max_entries, bool enabled) {
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value["interval"] = VexoSrv::Timespan::from_milliseconds(interval_ms);
        value["maxEntries"] = max_entries;
        value["recordingEnabled"] = enabled;
        return value;
    };
    auto config_of = [](std::initializer_list<std::pair<const char*, VexoSrv::Value>> entries) {
        VexoSrv::Value list(VexoSrv::ValueType::Map);
        for (const auto& [name, value] : entries)
            list[name] = value;
        VexoSrv::Value config(VexoSrv::ValueType::Struct);
        config["historizedSymbolList"] = list;
        return config;
    };
    // A and C both span 100,000 ms (100 x 1000 and 200 x 500), and the tie goes to A, which stands
    // first. B would win with 50,000 ms but is not being recorded.
    EXPECT_EQ(obtain_symbol_with_shortest_interval(
                  config_of({{"A", entry(100, 1000, true)}, {"B", entry(50, 1000, false)}, {"C", entry(200, 500, true)}})),
              "A");
    // C now spans 20 x 500 = 10,000 ms against 100,000 ms for A, so a later entry replaces an
    // earlier one when it is strictly shorter.
    EXPECT_EQ(obtain_symbol_with_shortest_interval(
                  config_of({{"A", entry(100, 1000, true)}, {"C", entry(20, 500, true)}})),
              "C");
    // With no recorded entry, or with no symbol list in the configuration at all, the result is an
    // empty name and not an error.
    EXPECT_EQ(obtain_symbol_with_shortest_interval(config_of({{"B", entry(50, 1000, false)}})), "");
    EXPECT_EQ(obtain_symbol_with_shortest_interval(VexoSrv::Value(VexoSrv::ValueType::Struct)), "");

    // An entry whose counts or interval are refused would win as 0 or below;
    // it takes no part, wherever it stands in the list.
    struct Refused {
        const char* name;
        const char* key;
        VexoSrv::Value value;
    };
    // Each case spoils one field of an otherwise valid entry. 2147483648 is one above the largest
    // int32_t, so narrowing it unchecked would give a negative count. rowLimit is not set by
    // entry, so that case adds the key.
    const Refused refused[] = {
        {"maxEntries text", "maxEntries", VexoSrv::Value("abc")},
        {"maxEntries -1", "maxEntries", VexoSrv::Value(-1)},
        {"maxEntries 2^31", "maxEntries", VexoSrv::Value(2147483648LL)},
        {"maxEntries null", "maxEntries", VexoSrv::Value()},
        {"rowLimit -1", "rowLimit", VexoSrv::Value(-1)},
        {"interval text", "interval", VexoSrv::Value("soon")},
        {"interval 0", "interval", VexoSrv::Value(VexoSrv::Timespan::from_milliseconds(0))},
    };
    for (const Refused& r : refused) {
        // Its span before spoiling is 10 x 10 = 100 ms against 100 x 20 = 2000 ms for A. An entry
        // that is still considered would therefore tend to beat A.
        VexoSrv::Value bad = entry(10, 10, true);
        bad[r.key] = r.value;
        // Both orders are tried because a bad entry could do harm as the starting minimum or as a
        // later replacement.
        EXPECT_EQ(obtain_symbol_with_shortest_interval(config_of({{"A", entry(100, 20, true)}, {"T", bad}})), "A")
            << r.name;
        EXPECT_EQ(obtain_symbol_with_shortest_interval(config_of({{"T", bad}, {"A", entry(100, 20, true)}})), "A")
            << r.name;
        // Alone in the list the refused entry is still not chosen, so it does not serve as a
        // fallback either.
        EXPECT_EQ(obtain_symbol_with_shortest_interval(config_of({{"T", bad}})), "") << r.name;
    }
}
