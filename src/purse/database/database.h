// The terminal's one database session.
//
// All persistent state lives in the SQLite file transactions.db in the working
// directory, readable and writable by its owner only (0600; a file left wider
// by an older build is narrowed when it is opened). purse::Pool::Database() hands out the one process-wide
// purse::Database (created on first use, after the file was compacted) and
// purse::Database::Sql() its one CppDB session.
//
// The session is shared by the main thread, the ECR thread and the task-pool
// jobs, and a CppDB session is not safe for concurrent use. One recursive
// session lock therefore guards every statement AND its result: hold a
// purse::Database::Lock (or a purse::database::Session, or a
// purse::database::Transaction) for as long as a statement or a
// cppdb::result of it is alive. Sql() refuses (std::logic_error) when the
// calling thread does not hold the lock, so a forgotten lock fails in tests
// instead of racing on the device.
//
//     purse::database::Session s;                    // takes the lock
//     cppdb::result r = s.sql() << "SELECT ..." << id << cppdb::row;
//     ...                                            // read r while s lives
//
// Multi-statement writes use purse::database::Transaction (a savepoint, so it
// nests), which commits only when commit() is reached; anything that leaves
// the scope earlier (an error, a killed process) leaves the old state.
#ifndef PURSE_DATABASE_DATABASE_H
#define PURSE_DATABASE_DATABASE_H

#include <cppdb/frontend.h>

#include <map>
#include <string>

namespace purse {

class Database;

class Pool {
  public:
    // The process-wide database object, created on the first call (after the
    // file was compacted) and never destroyed.
    static purse::Database *Database();

    struct Impl {
        static purse::Database *DatabaseInstance;
    };
};

class Database {
  public:
    explicit Database(const std::string &databaseFile);
    virtual ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The session; the calling thread must hold the session lock.
    cppdb::session &Sql();

    // Compacts the file with SQLite directly; false when it cannot be opened.
    static bool Vacuum(const std::string &databaseFile);

    // The generic table operations (table names, column lists, conditions
    // and assignment lists come from the program's own code; every value is
    // bound). Each takes the session lock itself; Select returns a result
    // that the caller reads under its own Lock.
    void RegisterTable(const std::string &id, const std::string &name, const std::string &fields);
    std::string GetTableName(const std::string &id);
    std::string GetTableFields(const std::string &id);
    void CreateTable(const std::string &id);
    void DropTable(const std::string &id);
    void Initialize();
    cppdb::result Select(const std::string &id, const std::string &fields, const std::string &where,
                         const std::string &value);
    void Delete(const std::string &id, const std::string &where, const std::string &value);
    void Update(const std::string &id, const std::string &where, const std::string &value,
                const std::string &set, int count, ...);
    void Insert(const std::string &id, const std::string &fields, int count, ...);

    // The session lock (recursive: a record operation may call another one).
    class Lock {
      public:
        Lock();
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
    };

    // True when the calling thread holds the session lock.
    static bool LockHeld();

    struct Impl;

  private:
    Impl *impl_;
};

namespace database {

// The lock together with the session, for the span of one statement and its
// result.
class Session {
  public:
    Session();
    cppdb::session &sql();

  private:
    Database::Lock lock_;
    Database *db_;
};

// One logical change written as a whole: a savepoint on the session, released
// (committed) by commit(), rolled back when the object goes away without it.
// Holds the session lock for its whole life.
class Transaction {
  public:
    Transaction();
    ~Transaction();
    void commit();
    cppdb::session &sql();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

  private:
    Database::Lock lock_;
    Database *db_;
    bool done_;
};

// Fault injection for tests: each named point of the persistence layer calls
// the hook (when one is set) with its name; a crash test ends the process
// there, a thread test parks the caller there. Null turns it off.
typedef void (*FaultHook)(const char *point);
void setFaultHook(FaultHook hook);
void faultPoint(const char *point);

// Points that exist:
//   "session-lock-wait"   a thread found the session lock taken and is about
//                         to wait for it
//   "<table>-write-back"  a record write-back, between its two statements
//   "migration-<n>"       migration step n, all statements run, not committed
//   "<record>-loaded"     a record's select returned, its row not yet read

} // namespace database
} // namespace purse

#endif
