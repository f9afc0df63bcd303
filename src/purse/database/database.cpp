#include "database.h"

#include <cppdb/backend.h>
#include <cppdb/driver_manager.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

// The SQLite backend is linked in and installed as a static driver, so the
// session never depends on finding the backend module at run time.
extern "C" cppdb::backend::connection *
cppdb_sqlite3_get_connection(cppdb::connection_info const &ci);

namespace purse {

purse::Database *Pool::Impl::DatabaseInstance = nullptr;

namespace {

// How long a statement waits for a lock another program holds on the file.
constexpr int kBusyTimeoutMs = 5000;

// The session lock: recursive, with its owner known, so that Sql() can refuse
// a caller that does not hold it.
struct SessionLock {
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;

    void lock() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner.load() == me) {
            ++depth;
            return;
        }
        if (!mutex.try_lock()) {
            database::faultPoint("session-lock-wait");
            mutex.lock();
        }
        owner.store(me);
        depth = 1;
    }

    void unlock() {
        if (--depth == 0) {
            owner.store(std::thread::id());
            mutex.unlock();
        }
    }

    bool held() const { return owner.load() == std::this_thread::get_id(); }
};

SessionLock &sessionLock() {
    static SessionLock lock;
    return lock;
}

std::mutex &creationMutex() {
    static std::mutex m;
    return m;
}

std::atomic<database::FaultHook> faultHook{nullptr};

// The file holds the terminal's transactions: it is created readable and
// writable by its owner only, and one an older build left open to others is
// narrowed before it is opened. SQLite gives its journal the file's mode.
void ownerOnly(const std::string &databaseFile) {
    const int fd = ::open(databaseFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the open that follows reports it
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        fchmod(fd, st.st_mode & 0600) != 0)
        std::fprintf(stderr, "database: the mode of %s could not be narrowed\n", databaseFile.c_str());
    ::close(fd);
}

void installDriver() {
    static std::once_flag once;
    std::call_once(once, [] {
        cppdb::driver_manager::instance().install_driver(
            "sqlite3", new cppdb::backend::static_driver(cppdb_sqlite3_get_connection));
    });
}

} // namespace

struct Database::Impl {
    cppdb::session Sql;
    std::map<std::string, std::string> TableNames;
    std::map<std::string, std::string> TableFields;
};

purse::Database *Pool::Database() {
    std::lock_guard<std::mutex> guard(creationMutex());
    if (Impl::DatabaseInstance == nullptr) {
        purse::Database::Vacuum("transactions.db");
        Impl::DatabaseInstance = new purse::Database("transactions.db");
    }
    return Impl::DatabaseInstance;
}

Database::Database(const std::string &databaseFile) : impl_(new Impl) {
    installDriver();
    ownerOnly(databaseFile);
    try {
        if (!impl_->Sql.is_open())
            // Another program reading or fixing the file (a maintenance
            // shell, a test) may hold its lock for a moment: wait for it
            // rather than fail the terminal's statement.
            impl_->Sql.open("sqlite3:db=" + databaseFile + ";busy_timeout=" + std::to_string(kBusyTimeoutMs));
    } catch (...) {
        delete impl_;
        throw;
    }
}

Database::~Database() {
    {
        Lock lock;
        if (impl_->Sql.is_open())
            impl_->Sql.close();
    }
    delete impl_;
}

cppdb::session &Database::Sql() {
    if (!sessionLock().held())
        throw std::logic_error("purse::Database::Sql() used without holding purse::Database::Lock");
    return impl_->Sql;
}

bool Database::Vacuum(const std::string &databaseFile) {
    ownerOnly(databaseFile);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

Database::Lock::Lock() {
    sessionLock().lock();
}
Database::Lock::~Lock() {
    sessionLock().unlock();
}
bool Database::LockHeld() {
    return sessionLock().held();
}

void Database::RegisterTable(const std::string &id, const std::string &name,
                             const std::string &fields) {
    Lock lock;
    impl_->TableNames[id] = name;
    impl_->TableFields[id] = fields;
}

std::string Database::GetTableName(const std::string &id) {
    Lock lock;
    auto it = impl_->TableNames.find(id);
    return it == impl_->TableNames.end() ? "{?}" : it->second;
}

std::string Database::GetTableFields(const std::string &id) {
    Lock lock;
    auto it = impl_->TableFields.find(id);
    return it == impl_->TableFields.end() ? "{?}" : it->second;
}

namespace {
// The registered name, or an empty text so that the statement fails.
std::string nameOf(const std::map<std::string, std::string> &names, const std::string &id) {
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
}
} // namespace

void Database::CreateTable(const std::string &id) {
    Lock lock;
    auto f = impl_->TableFields.find(id);
    const std::string fields = f == impl_->TableFields.end() ? std::string() : f->second;
    Sql() << "CREATE TABLE IF NOT EXISTS [" + nameOf(impl_->TableNames, id) + "] (" + fields + ");"
          << cppdb::exec;
}

void Database::DropTable(const std::string &id) {
    Lock lock;
    Sql() << "DROP TABLE IF EXISTS [" + nameOf(impl_->TableNames, id) + "];" << cppdb::exec;
}

void Database::Initialize() {
    Lock lock;
    cppdb::transaction tr(Sql());
    for (const auto &entry : impl_->TableNames)
        CreateTable(entry.first);
    tr.commit();
}

cppdb::result Database::Select(const std::string &id, const std::string &fields,
                               const std::string &where, const std::string &value) {
    Lock lock;
    cppdb::statement st = Sql() << "SELECT " + fields + " FROM " + nameOf(impl_->TableNames, id) +
                                       " WHERE " + where + " = ?;";
    st << value;
    return st.query();
}

void Database::Delete(const std::string &id, const std::string &where, const std::string &value) {
    Lock lock;
    Sql() << "DELETE FROM [" + nameOf(impl_->TableNames, id) + "] WHERE " + where + " = ?;" << value
          << cppdb::exec;
}

void Database::Update(const std::string &id, const std::string &where, const std::string &value,
                      const std::string &set, int count, ...) {
    Lock lock;
    cppdb::statement st = Sql() << "UPDATE [" + nameOf(impl_->TableNames, id) + "] SET " + set +
                                       " WHERE " + where + " = ?;";
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char *text = va_arg(args, const char *);
        if (text == nullptr)
            st.bind_null();
        else
            st.bind(text);
    }
    va_end(args);
    st << value << cppdb::exec;
}

void Database::Insert(const std::string &id, const std::string &fields, int count, ...) {
    Lock lock;
    std::string marks;
    for (int i = 0; i < count; ++i)
        marks += i == 0 ? "?" : ", ?";
    cppdb::statement st = Sql() << "INSERT OR IGNORE INTO [" + nameOf(impl_->TableNames, id) +
                                       "] (" + fields + ") VALUES (" + marks + ");";
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char *text = va_arg(args, const char *);
        if (text == nullptr)
            st.bind_null();
        else
            st.bind(text);
    }
    va_end(args);
    st.exec();
}

namespace database {

Session::Session() : db_(Pool::Database()) {}
cppdb::session &Session::sql() {
    return db_->Sql();
}

Transaction::Transaction() : db_(Pool::Database()), done_(false) {
    db_->Sql() << "SAVEPOINT payterm_change;" << cppdb::exec;
}

Transaction::~Transaction() {
    if (done_)
        return;
    try {
        db_->Sql() << "ROLLBACK TO payterm_change;" << cppdb::exec;
        db_->Sql() << "RELEASE payterm_change;" << cppdb::exec;
    } catch (...) {
        // The savepoint is gone already (the connection rolled it back);
        // nothing is left to undo.
    }
}

void Transaction::commit() {
    db_->Sql() << "RELEASE payterm_change;" << cppdb::exec;
    done_ = true;
}

cppdb::session &Transaction::sql() {
    return db_->Sql();
}

void setFaultHook(FaultHook hook) {
    faultHook.store(hook);
}

void faultPoint(const char *point) {
    FaultHook hook = faultHook.load();
    if (hook != nullptr)
        hook(point);
}

} // namespace database
} // namespace purse
