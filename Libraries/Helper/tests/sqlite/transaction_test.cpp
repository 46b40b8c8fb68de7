/*
 * Exercises Transaction against a real SQLite file and checks each result from two sides. SQLite's
 * autocommit flag tells whether a transaction is open on the connection under test, and a second
 * raw connection counts the rows that were really committed. The fixture gives each of its tests a
 * fresh database with one empty table; the last test uses a connection that was never opened.
 * Throughout, a false result from execute means the statement succeeded.
 */
#include "helper/transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "helper/database.h"
#include "sqlite_test_support.h"

using sqlite_test::RawConnection;
using sqlite_test::TempDir;

namespace {

const VexoSrv::ResultPair kBeginFailed(VexoSrv::ErrorValue::DATABASE, "Unable to begin transaction.");
const VexoSrv::ResultPair kCommitFailed(VexoSrv::ErrorValue::DATABASE, "Unable to commit transaction.");
const VexoSrv::ResultPair kOk;

// SQLite's own answer to whether a transaction is open on the connection.
bool in_transaction(Database& db) { return sqlite3_get_autocommit(db.db()) == 0; }

class TransactionTest : public testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.file("tx.db"));
        ASSERT_FALSE(db.execute("CREATE TABLE t(a);"));
    }
    void TearDown() override { db.close(); }

    // Opens a new connection for each call, so it counts committed rows only; an insert still
    // pending in db's transaction is not seen.
    std::string rows() { return RawConnection(dir.file("tx.db")).text("SELECT count(*) FROM t"); }

    // Declared before db so that it is destroyed after it: the directory is removed only once the
    // connection object is gone.
    TempDir dir;
    Database db;
};

} // namespace

TEST_F(TransactionTest, NeverBegunFinishesWithoutRunningAnything)
{
    Transaction tx(db);
    EXPECT_EQ(tx.commit(), kOk);
    EXPECT_EQ(tx.rollback(), kOk);
    EXPECT_EQ(tx.commit_or_rollback(kOk), kOk);
    // Even a failed outcome gives kOk here, since there is no transaction to roll back.
    EXPECT_EQ(tx.commit_or_rollback(kBeginFailed), kOk);
    EXPECT_FALSE(in_transaction(db));
}

TEST_F(TransactionTest, SecondBeginIsRefusedAndTransactionStays)
{
    Transaction tx(db);
    EXPECT_EQ(tx.begin(), kOk);
    EXPECT_TRUE(in_transaction(db));
    EXPECT_EQ(tx.begin(), kBeginFailed);
    EXPECT_TRUE(in_transaction(db));
    // The insert and the commit show that the refused begin left the first transaction usable.
    ASSERT_FALSE(db.execute("INSERT INTO t VALUES(1);"));
    EXPECT_EQ(tx.commit(), kOk);
    EXPECT_FALSE(in_transaction(db));
    EXPECT_EQ(rows(), "1");
}

TEST_F(TransactionTest, OutcomeDecidesCommitOrRollback)
{
    struct Case {
        VexoSrv::ResultPair outcome;
        const char* rows_after;
    };
    const Case cases[] = {
        {VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, "failed"), "0"},
        {VexoSrv::ResultPair(VexoSrv::ErrorValue::SUCCESS, "text does not matter"), "1"},
    };
    for (const Case& c : cases) {
        // Runs before begin and so commits by itself; the count afterwards, 0 or 1, then comes
        // from this case's insert alone.
        ASSERT_FALSE(db.execute("DELETE FROM t;"));
        Transaction tx(db);
        ASSERT_EQ(tx.begin(), kOk);
        ASSERT_FALSE(db.execute("INSERT INTO t VALUES(1);"));
        EXPECT_EQ(tx.commit_or_rollback(c.outcome), kOk);
        EXPECT_FALSE(in_transaction(db));
        EXPECT_EQ(rows(), c.rows_after) << c.outcome.text();
    }
}

TEST_F(TransactionTest, DestructorRollsBackOnlyWhileActive)
{
    {
        Transaction tx(db);
        ASSERT_EQ(tx.begin(), kOk);
        ASSERT_FALSE(db.execute("INSERT INTO t VALUES(1);"));
    }
    EXPECT_FALSE(in_transaction(db));
    EXPECT_EQ(rows(), "0");
    {
        Transaction tx(db);
        ASSERT_EQ(tx.begin(), kOk);
        ASSERT_FALSE(db.execute("INSERT INTO t VALUES(1);"));
        ASSERT_EQ(tx.commit(), kOk);
    }
    // The first block left 0 rows, so this 1 is the second block's insert, which the destructor
    // did not undo after the commit.
    EXPECT_EQ(rows(), "1");
}

TEST_F(TransactionTest, FailedCommitStaysActiveAndRetries)
{
    Transaction tx(db);
    ASSERT_EQ(tx.begin(), kOk);
    ASSERT_FALSE(db.execute("INSERT INTO t VALUES(1);"));

    // A reader in the middle of its rows holds a shared lock that COMMIT must wait for.
    RawConnection reader(dir.file("tx.db"));
    ASSERT_EQ(reader.exec("INSERT INTO t VALUES(0);"), SQLITE_BUSY);  // the writer holds its lock
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader.db(), "SELECT 1 FROM sqlite_schema", -1, &reading, nullptr), SQLITE_OK);
    // The statement stays on its row, neither finished nor finalized, because that keeps the
    // shared lock held during the first commit.
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);

    EXPECT_EQ(tx.commit(), kCommitFailed);
    EXPECT_TRUE(in_transaction(db));

    // Ends the read and releases its lock, so the same transaction can commit on the second try.
    sqlite3_finalize(reading);
    EXPECT_EQ(tx.commit(), kOk);
    EXPECT_FALSE(in_transaction(db));
    // Only the writer's row counts: the reader's insert got SQLITE_BUSY and stored nothing.
    EXPECT_EQ(rows(), "1");
}

// What a COMMIT would make durable: only rows a statement changed since the
// last begin. BEGIN IMMEDIATE takes the write lock without changing any, and a
// statement that failed changed none.
TEST_F(TransactionTest, ChangedRowsCountsOnlyStatementsThatChangedRows)
{
    struct Case {
        const char* name;
        const char* statement;
        bool changed;
    };
    const Case cases[] = {
        {"nothing run", nullptr, false},
        {"a read", "SELECT count(*) FROM t;", false},
        {"a failed insert", "INSERT INTO missing VALUES(1);", false},
        {"an update of no row", "UPDATE t SET a = 2 WHERE a = 99;", false},
        {"an insert", "INSERT INTO t VALUES(1);", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transaction tx(db, Transaction::Begin::Immediate);
        ASSERT_EQ(tx.begin(), kOk);
        if (c.statement != nullptr) {
            // The result is ignored because the insert into a missing table is meant to fail.
            db.execute(c.statement);
        }
        EXPECT_EQ(tx.changed_rows(), c.changed);
        EXPECT_EQ(tx.commit(), kOk);
    }
    // A later begin counts from there.
    Transaction tx(db);
    // The loop's last case changed a row on this same connection, yet the new transaction starts
    // at false.
    ASSERT_EQ(tx.begin(), kOk);
    EXPECT_FALSE(tx.changed_rows());
}

TEST(TransactionClosed, BeginOnClosedConnectionFails)
{
    Database db;
    Transaction tx(db);
    EXPECT_EQ(tx.begin(), kBeginFailed);
    // The failed begin left nothing active, so commit has nothing to do and succeeds.
    EXPECT_EQ(tx.commit(), kOk);
}
