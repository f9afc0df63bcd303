// The database session: one object for the run, statements only under the
// session lock, the generic table operations, transactions, and the card
// number cipher.
#include "dbtest.h"

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include "sim/ped.h"
#include "utility/encryption.h"

namespace {

using purse::database::utility::Encryption;

// These tests drive the purse database from an empty folder: the fixture loads the stored data key
// and deletes the database file, so the first use inside a test creates it. Control then goes
// through the shared session object, either by its table operations or by the Session and
// Transaction guards, and results are read back with separate queries. Raw statements need the
// session lock, and writes in a transaction last only after the outermost commit. The card number
// tests use no fixture, so each loads the key itself and has to clear any pin pad fault it sets.
class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::ped_clear_faults();
        dbtest::loadStoredDataKey();
        dbtest::removeDatabase();
    }
    void TearDown() override { sim::ped_clear_faults(); }
};

TEST_F(Session, TheFirstCallCreatesTheFileAndEveryCallGivesTheSameObject) {
    ASSERT_NE(0, access("transactions.db", F_OK));
    purse::Database *db = purse::Pool::Database();
    EXPECT_EQ(0, access("transactions.db", F_OK));
    EXPECT_EQ(db, purse::Pool::Database());
}

// The file holds the transactions: its owner's only, also when an older
// build left it readable by others; its journal takes the same mode.
TEST_F(Session, TheFileIsItsOwnersOnly) {
    // A 022 mask leaves the read bits of group and others alone, so a mode of 0600 can't come from
    // the mask and must be set by the database code.
    const mode_t old = umask(022);
    struct stat st;
    // SetUp removed the file, so this call has to create it, and the mode is checked on this way
    // in as well as through the pool.
    purse::Database::Vacuum("transactions.db");
    ASSERT_EQ(0, stat("transactions.db", &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    ASSERT_EQ(0, chmod("transactions.db", 0644));
    // The mode is put right when the file is opened, so the open session has to be closed before
    // the pool is asked again.
    purse::database::testing::closeDatabase();
    purse::Pool::Database();
    ASSERT_EQ(0, stat("transactions.db", &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    {
        purse::database::Transaction tr;
        tr.sql() << "CREATE TABLE IF NOT EXISTS probe (a);" << cppdb::exec;
        // The journal need not be on disk at this moment, so its mode is checked only if it is
        // there.
        if (stat("transactions.db-journal", &st) == 0) {
            EXPECT_EQ(0600u, st.st_mode & 0777);
        }
        tr.commit();
    }
    umask(old);
}

TEST_F(Session, StatementsNeedTheSessionLock) {
    purse::Database *db = purse::Pool::Database();
    EXPECT_FALSE(purse::Database::LockHeld());
    EXPECT_THROW(db->Sql(), std::logic_error);
    {
        purse::Database::Lock lock;
        purse::Database::Lock nested; // the lock is recursive
        EXPECT_TRUE(purse::Database::LockHeld());
        EXPECT_NO_THROW(db->Sql() << "CREATE TEMP TABLE IF NOT EXISTS probe (a);" << cppdb::exec);
    }
    EXPECT_FALSE(purse::Database::LockHeld());
}

TEST_F(Session, VacuumOfAFileThatCannotBeOpenedFails) {
    EXPECT_FALSE(purse::Database::Vacuum("no-such-folder/transactions.db"));
    EXPECT_TRUE(purse::Database::Vacuum("transactions.db"));
}

TEST_F(Session, GenericTableOperationsBindEveryValue) {
    purse::Database *db = purse::Pool::Database();
    // An unknown id gives this marker instead of an exception; it is no valid table name, so SQL
    // built with it can't run.
    EXPECT_EQ("{?}", db->GetTableName("nothing"));
    EXPECT_EQ("{?}", db->GetTableFields("nothing"));
    db->RegisterTable("b", "notes", "ID INTEGER PRIMARY KEY, TEXTV TEXT");
    db->RegisterTable("a", "other", "X INTEGER");
    EXPECT_EQ("notes", db->GetTableName("b"));
    // No CreateTable call is made here, so the registered tables must exist once this returns.
    db->Initialize();
    // The 2 is the number of values that follow. Pasted into the SQL, the quote would end the
    // literal and the DROP would run; bound, the text is stored as it stands.
    db->Insert("b", "ID, TEXTV", 2, "1", "it's'; DROP TABLE notes; --");
    db->Insert("b", "ID, TEXTV", 2, "1", "ignored"); // INSERT OR IGNORE
    {
        // The result is still being read from the session after Select returns, so the lock is
        // held until the row has been checked.
        purse::Database::Lock lock;
        cppdb::result r = db->Select("b", "TEXTV", "ID", "1");
        ASSERT_TRUE(r.next());
        EXPECT_EQ("it's'; DROP TABLE notes; --", r.get<std::string>(0));
    }
    // The key column and key value come first, then the SET list with its placeholders, then the
    // count of values and the values.
    db->Update("b", "ID", "1", "TEXTV = ?", 1, "new");
    EXPECT_EQ("new", dbtest::queryText("SELECT TEXTV FROM notes WHERE ID = 1;"));
    db->Delete("b", "ID", "1");
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM notes;"));
    db->DropTable("b");
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM sqlite_master WHERE name = 'notes';"));
    // An id never registered names no table: the statement fails.
    EXPECT_THROW(db->CreateTable("nothing"), std::exception);
}

TEST_F(Session, AConstraintViolationRaisesTheDatabaseError) {
    // The qualified name is needed, because plain Session means the fixture here.
    purse::database::Session s;
    s.sql() << "CREATE TABLE t (ID INTEGER PRIMARY KEY NOT NULL, V TEXT NOT NULL);" << cppdb::exec;
    EXPECT_THROW(s.sql() << "INSERT INTO t (ID, V) VALUES (1, NULL);" << cppdb::exec,
                 std::exception);
}

TEST_F(Session, ATransactionLeftWithoutCommitChangesNothing) {
    {
        purse::database::Session s;
        s.sql() << "CREATE TABLE t (V INTEGER);" << cppdb::exec;
    }
    try {
        purse::database::Transaction tr;
        tr.sql() << "INSERT INTO t VALUES (1);" << cppdb::exec;
        {
            // The inner commit does not make row 2 permanent: the outer transaction is left by the
            // exception without a commit, so rows 1 and 2 both go and the count is 0.
            purse::database::Transaction inner; // nests
            inner.sql() << "INSERT INTO t VALUES (2);" << cppdb::exec;
            inner.commit();
        }
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM t;"));
    {
        purse::database::Transaction tr;
        tr.sql() << "INSERT INTO t VALUES (3);" << cppdb::exec;
        tr.commit();
    }
    // A result of 3 rather than 1,2,3 shows that the undone rows stay away and that a new
    // transaction works after an abandoned one.
    EXPECT_EQ("3", dbtest::queryText("SELECT group_concat(V) FROM t;"));
}

TEST(PanCipher, TwoEncryptionsDifferAndBothGiveTheNumberBack) {
    dbtest::loadStoredDataKey();
    const char *pans[] = {"6037991234567890", "6037991234567890123", "1", ""};
    for (const char *pan : pans) {
        char a[49], b[49];
        ASSERT_TRUE(Encryption::encryptPan(pan, a)) << pan;
        ASSERT_TRUE(Encryption::encryptPan(pan, b));
        EXPECT_EQ(48u, std::strlen(a));
        EXPECT_EQ(std::string::npos, std::string(a).find_first_not_of("0123456789ABCDEF"));
        // An empty text is found in every string and "1" can turn up by chance, so only the long
        // numbers are searched for.
        if (std::strlen(pan) > 8) {
            EXPECT_EQ(std::string::npos, std::string(a).find(pan));
        }
        // Room for 19 digits and the terminator, the longest number the cipher gives back.
        char clear[20];
        ASSERT_TRUE(Encryption::decryptPan(a, clear));
        EXPECT_STREQ(pan, clear);
        ASSERT_TRUE(Encryption::decryptPan(b, clear));
        EXPECT_STREQ(pan, clear);
        if (std::strlen(pan) > 4) {
            EXPECT_STRNE(a, b);
        }
    }
}

TEST(PanCipher, OnlyTheFirst19DigitsAreKept) {
    dbtest::loadStoredDataKey();
    char stored[49], clear[20];
    ASSERT_TRUE(Encryption::encryptPan("60379912345678901234567", stored));
    ASSERT_TRUE(Encryption::decryptPan(stored, clear));
    EXPECT_STREQ("6037991234567890123", clear);
}

TEST(PanCipher, RefusesTextsThatAreNoStoredFormAndPinPadFailures) {
    dbtest::loadStoredDataKey();
    // The old content makes it visible that a refused text empties the buffer.
    char clear[20] = "leftover";
    // Only 48 hex characters are a stored form: these are empty, one short, one long, and the
    // right length with a G at the end.
    const std::string bad[] = {"", std::string(47, 'A'), std::string(49, 'A'),
                               std::string(47, 'A') + "G"};
    for (const std::string &text : bad) {
        EXPECT_FALSE(Encryption::decryptPan(text.c_str(), clear)) << text;
        EXPECT_STREQ("", clear);
    }
    char stored[49];
    ASSERT_TRUE(Encryption::encryptPan("6037991234567890", stored));
    sim::ped_fail(sim::PedCall::tdea);
    char other[49] = "x";
    EXPECT_FALSE(Encryption::encryptPan("6037991234567890", other));
    EXPECT_STREQ("", other);
    EXPECT_FALSE(Encryption::decryptPan(stored, clear));
    // Cleared first, so that the refusal below comes from the null pointer and not from the pin
    // pad.
    sim::ped_clear_faults();
    EXPECT_FALSE(Encryption::encryptPan(nullptr, other));
}

} // namespace
