/*
 * Keeps preferences in one SQLite table behind a single shared store. Reading and writing calls
 * hand a small operation to withDb, which tries to open a closed store, takes the mutex, runs the
 * operation and turns exceptions into log entries. Database owns the connection and its statements
 * and reports failures by throwing. Init and Close swap the connection under the mutex, then
 * checkpoint the old one after releasing it.
 */
#include "host/core/PlayerPrefs.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "support/LazyLibrary.h"

namespace Tech::Velmo::Host {

namespace {

// libsqlite3 loads when the first database is opened.
struct Sqlite {
    Support::LazyLibrary library{VELMO_LIBSQLITE3_SONAME};
    // Calls below are made as sqlite().name, so another SQLite function needs an entry here before
    // it can be used.
    VELMO_LAZY_FUNCTION(sqlite3_bind_double);
    VELMO_LAZY_FUNCTION(sqlite3_bind_int);
    VELMO_LAZY_FUNCTION(sqlite3_bind_text);
    VELMO_LAZY_FUNCTION(sqlite3_busy_timeout);
    VELMO_LAZY_FUNCTION(sqlite3_close_v2);
    VELMO_LAZY_FUNCTION(sqlite3_column_bytes);
    VELMO_LAZY_FUNCTION(sqlite3_column_double);
    VELMO_LAZY_FUNCTION(sqlite3_column_int64);
    VELMO_LAZY_FUNCTION(sqlite3_column_text);
    VELMO_LAZY_FUNCTION(sqlite3_column_type);
    VELMO_LAZY_FUNCTION(sqlite3_errmsg);
    VELMO_LAZY_FUNCTION(sqlite3_exec);
    VELMO_LAZY_FUNCTION(sqlite3_finalize);
    VELMO_LAZY_FUNCTION(sqlite3_free);
    VELMO_LAZY_FUNCTION(sqlite3_open_v2);
    VELMO_LAZY_FUNCTION(sqlite3_prepare_v3);
    VELMO_LAZY_FUNCTION(sqlite3_reset);
    VELMO_LAZY_FUNCTION(sqlite3_step);
};
const Sqlite& sqlite() { return Support::LoadOnce<Sqlite>(); }

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite().sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// The kind a getter asks for, compared with the type SQLite stored; no conversion between kinds is
// tried.
enum class Kind { Int, Float, Text };

// One connection and its prepared statements, used under the store's mutex.
class Database {
public:
    static std::unique_ptr<Database> Open(const std::string& path) {
        try {
            // Called only to load the library here, so that a load failure is reported with the
            // database path.
            sqlite();
        } catch (const Support::LazyLibraryError& e) {
            throw std::runtime_error("PlayerPrefs open failed (" + path + "): " + e.what());
        }
        sqlite3* raw = nullptr;
        const int rc = sqlite().sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Ownership is taken before rc is checked: SQLite usually hands back a connection even
        // when opening fails, and it must be closed and holds the error message.
        std::unique_ptr<Database> db(new Database(raw, path));
        if (rc != SQLITE_OK) throw std::runtime_error(db->error("open"));
        // Waits up to 5 seconds for another connection's lock. It is set before the first
        // statement so the setup below benefits too.
        sqlite().sqlite3_busy_timeout(raw, 5000);
        // The WAL mode is stored in the database file, but the synchronous setting belongs to the
        // connection and must be made at each open.
        db->exec("PRAGMA journal_mode=WAL");
        db->exec("PRAGMA synchronous=NORMAL");
        // The value column has no declared type on purpose of storage: SQLite then keeps integers,
        // floats and text as they were bound. A REAL column would turn the integer 3 into 3.0 and
        // Get would no longer match it as Int.
        db->exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value)");
        // Preparing fails if the table does not exist, so the statements come after its creation.
        // The upsert replaces value and kind together: a string set over an integer leaves only
        // the string.
        db->upsert_ = db->prepare("INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        db->select_ = db->prepare("SELECT value FROM prefs WHERE key = ?1");
        db->delete_ = db->prepare("DELETE FROM prefs WHERE key = ?1");
        db->deleteAll_ = db->prepare("DELETE FROM prefs");
        return db;
    }

    ~Database() {
        // Members are destroyed after this body, so the statements are finalized by hand first;
        // otherwise they would still be live at the close and hold the connection open.
        upsert_.reset();
        select_.reset();
        delete_.reset();
        deleteAll_.reset();
        sqlite().sqlite3_close_v2(db_);
    }

    const std::string& Path() const { return path_; }

    template <class Bind>
    void Set(std::string_view key, Bind&& bindValue) {
        sqlite3_stmt* s = upsert_.get();
        // SQLite refuses new bindings on a statement that is still running, so every use starts
        // with a reset, even if an earlier one was cut short by an exception.
        sqlite().sqlite3_reset(s);
        bindKey(s, key);
        // The callback binds the value at index 2, the ?2 of the upsert; index 1 is the key.
        bindValue(s, 2);
        step(s, "write");
    }

    // The stored value's kind and column, read by `read` while the row is current.
    template <class Read>
    bool Get(std::string_view key, Kind want, Read&& read) {
        sqlite3_stmt* s = select_.get();
        sqlite().sqlite3_reset(s);
        bindKey(s, key);
        const int rc = sqlite().sqlite3_step(s);
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW) throw std::runtime_error(error("read"));
        const int type = sqlite().sqlite3_column_type(s, 0);
        // Another kind counts as no match, just like a missing key: after SetFloat("a", 2),
        // GetInt("a", 7) returns 7.
        const bool match = (want == Kind::Int && type == SQLITE_INTEGER) ||
                           (want == Kind::Float && type == SQLITE_FLOAT) || (want == Kind::Text && type == SQLITE_TEXT);
        // Must come before the reset, which ends the row and invalidates text pointers taken from
        // it.
        if (match) read(s);
        // Ends the read as well, so an idle statement does not hold back a checkpoint.
        sqlite().sqlite3_reset(s);
        return match;
    }

    // Looks for the row alone, so a value of any kind counts.
    bool Has(std::string_view key) {
        sqlite3_stmt* s = select_.get();
        sqlite().sqlite3_reset(s);
        bindKey(s, key);
        const int rc = sqlite().sqlite3_step(s);
        sqlite().sqlite3_reset(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(error("read"));
        return rc == SQLITE_ROW;
    }

    void Delete(std::string_view key) {
        sqlite3_stmt* s = delete_.get();
        sqlite().sqlite3_reset(s);
        bindKey(s, key);
        // Deleting a missing key also ends in SQLITE_DONE and is no error.
        step(s, "delete");
    }

    void DeleteAll() {
        sqlite().sqlite3_reset(deleteAll_.get());
        step(deleteAll_.get(), "delete");
    }

    void Checkpoint() { exec("PRAGMA wal_checkpoint(FULL)"); }

    std::vector<PlayerPrefs::Entry> Entries() {
        // Keys compare byte by byte, so "B" comes before "a". This statement is local and is
        // finalized on return or throw.
        Stmt s = prepare("SELECT key, value FROM prefs ORDER BY key");
        std::vector<PlayerPrefs::Entry> out;
        int rc;
        while ((rc = sqlite().sqlite3_step(s.get())) == SQLITE_ROW) {
            PlayerPrefs::Entry e;
            e.Key.assign(reinterpret_cast<const char*>(sqlite().sqlite3_column_text(s.get(), 0)),
                         static_cast<std::size_t>(sqlite().sqlite3_column_bytes(s.get(), 0)));
            switch (sqlite().sqlite3_column_type(s.get(), 1)) {
                case SQLITE_INTEGER:
                    e.Kind = PlayerPrefs::ValueKind::Int;
                    e.Text = fmt::format("{}", sqlite().sqlite3_column_int64(s.get(), 1));
                    break;
                case SQLITE_FLOAT:
                    e.Kind = PlayerPrefs::ValueKind::Float;
                    // Narrowing back to float gives the short form: 0.1f is held as
                    // 0.10000000149011612 but prints as 0.1.
                    e.Text = fmt::format("{}", static_cast<float>(sqlite().sqlite3_column_double(s.get(), 1)));
                    break;
                default:
                    e.Kind = PlayerPrefs::ValueKind::String;
                    // A NULL column has no text, so Text stays empty.
                    if (const auto* t = sqlite().sqlite3_column_text(s.get(), 1))
                        e.Text.assign(reinterpret_cast<const char*>(t),
                                      static_cast<std::size_t>(sqlite().sqlite3_column_bytes(s.get(), 1)));
                    break;
            }
            out.push_back(std::move(e));
        }
        // The loop also stops on an error; throwing then drops the partial list instead of
        // returning it as complete.
        if (rc != SQLITE_DONE) throw std::runtime_error(error("read"));
        return out;
    }

private:
    Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

    std::string error(const char* what) const {
        // Reads the connection's latest message, so call it before another SQLite call can replace
        // that. A null connection means SQLite could not allocate one.
        return std::string("PlayerPrefs ") + what + " failed (" + path_ + "): " + (db_ ? sqlite().sqlite3_errmsg(db_) : "out of memory");
    }

    void exec(const char* sql) {
        char* msg = nullptr;
        if (sqlite().sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            // The message belongs to SQLite: it is copied first, then freed, and only then is the
            // exception thrown.
            std::string text = error("setup") + (msg ? std::string(" ") + msg : std::string());
            sqlite().sqlite3_free(msg);
            throw std::runtime_error(text);
        }
    }

    Stmt prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite().sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(error("prepare"));
        return Stmt(s);
    }

    static void bindKey(sqlite3_stmt* s, std::string_view key) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. Bindings survive a reset, so a borrowed
        // pointer would outlast the caller's key.
        sqlite().sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }

    // For statements that yield no rows, so SQLITE_DONE is the only success. The reset comes
    // before the check so that a failure does not leave the statement active.
    void step(sqlite3_stmt* s, const char* what) {
        const int rc = sqlite().sqlite3_step(s);
        sqlite().sqlite3_reset(s);
        if (rc != SQLITE_DONE) throw std::runtime_error(error(what));
    }

    sqlite3* db_;
    std::string path_;
    Stmt upsert_, select_, delete_, deleteAll_;
};

struct Store {
    // Guards the pointer and all use of the connection it holds, including its shared prepared
    // statements.
    std::mutex lock;
    std::unique_ptr<Database> db;
};

Store& store() {
    static Store s;
    return s;
}

// Runs `op` on the open database; failures go to the engine log, not to the caller.
// Without an explicit Init, the running application's writable folder is used.
template <class Op>
bool withDb(const char* opName, Op&& op) {
    auto& s = store();
    // IsOpen and Init lock the same non-recursive mutex, so they must run before the guard below
    // is taken. With no application or an empty data path the store stays closed and the call is
    // logged.
    if (!PlayerPrefs::IsOpen()) {
        const Application* app = Application::Current();
        if (app && !app->PersistentDataPath().empty()) PlayerPrefs::Init(app->PersistentDataPath());
    }
    std::lock_guard guard(s.lock);
    if (!s.db) {
        EngineLog::Error(std::string("PlayerPrefs.") + opName + " before PlayerPrefs.Init");
        return false;
    }
    try {
        // Runs with the mutex held, so an operation must not call back into PlayerPrefs.
        op(*s.db);
        // True means the operation did not throw, not that a key was found.
        return true;
    } catch (const std::exception& e) {
        EngineLog::Error(e.what());
        return false;
    }
}

}  // namespace

bool PlayerPrefs::Init(std::string_view folder, std::string_view fileName) {
    // An empty folder leaves the file name alone, relative to the working directory; an absolute
    // file name replaces the folder.
    const std::string path = (std::filesystem::path(std::string(folder)) / std::string(fileName)).string();
    std::unique_ptr<Database> db;
    try {
        std::error_code ec;
        // The error code is ignored because a folder that could not be made shows up when the
        // database fails to open.
        if (!folder.empty()) std::filesystem::create_directories(std::string(folder), ec);
        // Opened before the lock is taken: other threads keep using the old store meanwhile, and a
        // failure leaves it in place.
        db = Database::Open(path);
    } catch (const std::exception& e) {
        EngineLog::Error(e.what());
        return false;
    }
    auto& s = store();
    std::unique_ptr<Database> previous;
    {
        std::lock_guard guard(s.lock);
        previous = std::move(s.db);
        s.db = std::move(db);
    }
    // Done outside the lock so that other threads can already use the new store. A failure here is
    // only logged, and Init still returns true.
    if (previous) {
        try {
            previous->Checkpoint();
        } catch (const std::exception& e) {
            EngineLog::Error(e.what());
        }
    }
    return true;
}

void PlayerPrefs::Close() {
    auto& s = store();
    std::unique_ptr<Database> db;
    {
        std::lock_guard guard(s.lock);
        // Moving out leaves the store null, so it reads as closed at once; the connection itself
        // closes when db goes out of scope, after the checkpoint.
        db = std::move(s.db);
    }
    if (!db) return;
    try {
        db->Checkpoint();
    } catch (const std::exception& e) {
        EngineLog::Error(e.what());
    }
}

bool PlayerPrefs::IsOpen() {
    auto& s = store();
    std::lock_guard guard(s.lock);
    return s.db != nullptr;
}

std::string PlayerPrefs::Path() {
    auto& s = store();
    std::lock_guard guard(s.lock);
    // The path is copied under the lock, so the result stays valid if the store is swapped later.
    return s.db ? s.db->Path() : std::string();
}

void PlayerPrefs::SetInt(std::string_view key, std::int32_t value) {
    withDb("SetInt", [&](Database& db) { db.Set(key, [&](sqlite3_stmt* st, int i) { sqlite().sqlite3_bind_int(st, i, value); }); });
}

std::int32_t PlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
    // Starts as the default, which remains when the key is missing, holds another kind, or the
    // store cannot be opened or read.
    std::int32_t out = defaultValue;
    withDb("GetInt", [&](Database& db) {
        db.Get(key, Kind::Int, [&](sqlite3_stmt* st) { out = static_cast<std::int32_t>(sqlite().sqlite3_column_int64(st, 0)); });
    });
    return out;
}

void PlayerPrefs::SetFloat(std::string_view key, float value) {
    withDb("SetFloat", [&](Database& db) {
        // Widening to double is exact, so a finite float comes back unchanged from GetFloat.
        db.Set(key, [&](sqlite3_stmt* st, int i) { sqlite().sqlite3_bind_double(st, i, static_cast<double>(value)); });
    });
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
    float out = defaultValue;
    withDb("GetFloat", [&](Database& db) {
        db.Get(key, Kind::Float, [&](sqlite3_stmt* st) { out = static_cast<float>(sqlite().sqlite3_column_double(st, 0)); });
    });
    return out;
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    withDb("SetString", [&](Database& db) {
        db.Set(key, [&](sqlite3_stmt* st, int i) {
            sqlite().sqlite3_bind_text(st, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        });
    });
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    std::string out(defaultValue);
    withDb("GetString", [&](Database& db) {
        db.Get(key, Kind::Text, [&](sqlite3_stmt* st) {
            const auto* text = reinterpret_cast<const char*>(sqlite().sqlite3_column_text(st, 0));
            // The text is fetched before its length so that the byte count describes the UTF-8
            // form; passing the length avoids relying on a terminator.
            out.assign(text ? text : "", static_cast<std::size_t>(sqlite().sqlite3_column_bytes(st, 0)));
        });
    });
    return out;
}

bool PlayerPrefs::HasKey(std::string_view key) {
    // Stays false when the store is unavailable or the read fails, which the caller cannot tell
    // from a missing key.
    bool has = false;
    withDb("HasKey", [&](Database& db) { has = db.Has(key); });
    return has;
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    withDb("DeleteKey", [&](Database& db) { db.Delete(key); });
}

void PlayerPrefs::DeleteAll() {
    withDb("DeleteAll", [&](Database& db) { db.DeleteAll(); });
}

void PlayerPrefs::Save() {
    withDb("Save", [&](Database& db) { db.Checkpoint(); });
}

std::vector<PlayerPrefs::Entry> PlayerPrefs::Entries() {
    std::vector<Entry> out;
    // Assigned only once the whole list has been read, so a failure part way gives an empty
    // result.
    withDb("Entries", [&](Database& db) { out = db.Entries(); });
    return out;
}

}  // namespace Tech::Velmo::Host
