#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

struct sqlite3;

namespace lattiscope {

// The persistent store of texts: one SQLite file of key → text in the user's data folder
// (folder 0700, file 0600). Each write is its own transaction, so a crash leaves every value
// either old or new; SQLite's locking keeps two processes from tearing values. Reads are
// served from memory after the first load; `update` reads the file's value afresh, so a change
// made by another program on the same file is built on, not overwritten.
class KeyValueStore {
public:
    // $XDG_DATA_HOME/lattiscope, else ~/.local/share/lattiscope.
    static QString defaultFolder();

    // Opens (creating) the store in the folder; fails with an Error naming the problem.
    explicit KeyValueStore(const QString& folder);
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    std::optional<QString> get(const QString& key) const;
    void set(const QString& key, const QString& value);
    // Changes the value as the file holds it now, in one transaction: `change` gets the current
    // value (none when absent) and returns the new one.
    void update(const QString& key,
                const std::function<QString(const std::optional<QString>&)>& change);
    void remove(const QString& key);
    QString path() const { return path_; }

private:
    void exec(const char* sql);
    void checkStillThere() const;
    std::optional<QString> readRow(const QString& key);
    void writeRow(const QString& key, const QString& value);
    [[noreturn]] void fail(const QString& what) const;

    QString path_;
    sqlite3* db_ = nullptr;
    QHash<QString, QString> values_;
};

} // namespace lattiscope
