#include "core/services/KeyValueStore.h"

#include "core/values/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace lattiscope {

namespace {
// Statements are few and small; a guard keeps them finalised on every path.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

void bindText(sqlite3_stmt* stmt, int index, const QString& text) {
    QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* stmt, int column) {
    auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, column));
}
// Makes each missing folder of the path private (0700): secrets live inside. A folder that
// exists keeps its mode: one the user chose (--data-dir) may be shared on purpose.
void makeMissingFolders(const QString& folder) {
    QStringList missing;
    for (QFileInfo at(QDir(folder).absolutePath()); !at.exists(); at = QFileInfo(at.path()))
        missing.prepend(at.absoluteFilePath());
    for (const QString& path : missing)
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw Error("Cannot create the data folder " + folder);
    if (!QFileInfo(folder).isDir()) throw Error("Cannot create the data folder " + folder);
}

} // namespace

QString KeyValueStore::defaultFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
    return base + "/lattiscope";
}

KeyValueStore::KeyValueStore(const QString& folder) {
    makeMissingFolders(folder);
    path_ = folder + "/store.sqlite3";
    if (!QFile::exists(path_)) {
        QFile create(path_);
        if (!create.open(QIODevice::WriteOnly)) throw Error("Cannot create " + path_);
    }
    // Secrets live here: only the owner may read it.
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);

    if (sqlite3_open_v2(path_.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        fail("open");
    sqlite3_busy_timeout(db_, 5000); // another process may hold the lock for a moment
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");

    Statement all;
    if (sqlite3_prepare_v2(db_, "SELECT key, value FROM kv", -1, &all.stmt, nullptr) != SQLITE_OK)
        fail("read");
    int rc;
    while ((rc = sqlite3_step(all.stmt)) == SQLITE_ROW)
        values_.insert(columnText(all.stmt, 0), columnText(all.stmt, 1));
    if (rc != SQLITE_DONE) fail("read");
}

KeyValueStore::~KeyValueStore() {
    sqlite3_close(db_);
}

void KeyValueStore::fail(const QString& what) const {
    throw Error("The store " + path_ + " failed to " + what + ": " +
                QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "cannot open"));
}

void KeyValueStore::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("prepare");
}

std::optional<QString> KeyValueStore::get(const QString& key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

// A file that was deleted or moved away while open still takes writes, which then reach no
// later start: such a write fails instead.
void KeyValueStore::checkStillThere() const {
    if (!QFile::exists(path_))
        throw Error("The store " + path_ + " is gone: its folder was moved or deleted");
}

void KeyValueStore::set(const QString& key, const QString& value) {
    checkStillThere();
    writeRow(key, value);
    values_.insert(key, value);
}

void KeyValueStore::update(const QString& key,
                           const std::function<QString(const std::optional<QString>&)>& change) {
    checkStillThere();
    // Taking the write lock first: no other program changes the value between read and write.
    exec("BEGIN IMMEDIATE");
    try {
        QString changed = change(readRow(key));
        writeRow(key, changed);
        exec("COMMIT");
        values_.insert(key, changed);
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<QString> KeyValueStore::readRow(const QString& key) {
    Statement select;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM kv WHERE key = ?1", -1, &select.stmt, nullptr) !=
        SQLITE_OK)
        fail("read");
    bindText(select.stmt, 1, key);
    int rc = sqlite3_step(select.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("read");
    return rc == SQLITE_ROW ? std::optional(columnText(select.stmt, 0)) : std::nullopt;
}

void KeyValueStore::writeRow(const QString& key, const QString& value) {
    Statement upsert;
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           -1, &upsert.stmt, nullptr) != SQLITE_OK)
        fail("write");
    bindText(upsert.stmt, 1, key);
    bindText(upsert.stmt, 2, value);
    if (sqlite3_step(upsert.stmt) != SQLITE_DONE) fail("write");
}

void KeyValueStore::remove(const QString& key) {
    checkStillThere();
    Statement del;
    if (sqlite3_prepare_v2(db_, "DELETE FROM kv WHERE key = ?1", -1, &del.stmt, nullptr) !=
        SQLITE_OK)
        fail("remove");
    bindText(del.stmt, 1, key);
    if (sqlite3_step(del.stmt) != SQLITE_DONE) fail("remove");
    values_.remove(key);
}

} // namespace lattiscope
