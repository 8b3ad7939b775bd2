#pragma once

// The server's connection to its database: an SQLite file (the embedded default) or a
// PostgreSQL database, both through Qt Sql with bound values only. One Database is used by
// one thread; the HTTP front and the in-process client each own theirs.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

namespace server {

// A refusal or a failure told to the caller as {"ok": false, "error": message}.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct DatabaseSpec {
    enum class Engine { Sqlite, Postgres };
    Engine engine = Engine::Sqlite;
    QString path;  // SQLite file (native path)
    QString host, dbName, user, password, options;
    QString schema;  // PostgreSQL schema that holds the tables (created when missing)
    int port = 0;
    // The SQLite file's identity (device and inode), taken once when the server starts:
    // every connection then refuses any other file found at the path, or none, and never
    // creates one.
    bool filePinned = false;
    quint64 fileDevice = 0, fileInode = 0;
    int schemaVersion = 0;  // schema version to bring the database to; 0: the newest

    // "postgresql://user:password@host:port/dbname?schema=s&sslmode=..." or libpq key=value
    // pairs ("host=/tmp/pg port=5432 dbname=homologa schema=s"); anything else is the path
    // of an SQLite file. Throws ServerError for a malformed PostgreSQL text.
    static DatabaseSpec parse(const QString &text);
    // For messages: never shows the password.
    QString describe() const;
    // Takes the identity of the SQLite file, which must exist. Throws ServerError.
    void pinFile();
};

class Database {
public:
    explicit Database(DatabaseSpec spec);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const DatabaseSpec &spec() const { return m_spec; }
    bool isPostgres() const { return m_spec.engine == DatabaseSpec::Engine::Postgres; }

    // Opens the connection when it is closed (again after it was lost) and creates the
    // schema on first use. A PostgreSQL connection that the server ended while it was idle
    // (a restart) is found here, before a statement uses it, and opened again (a second
    // time after a short wait). Throws ServerError when the database cannot be reached, or when
    // the SQLite file that was in use has disappeared or was replaced by another file (it is
    // never silently recreated, and a replaced file is not written until the server is
    // started again).
    void ensureOpen();
    void close();
    // True when the database takes no writes: an SQLite file this process may not write, or a
    // PostgreSQL session whose transactions are read-only (default_transaction_read_only).
    // Reads are served as usual; a write is refused with the usual "somente para leitura".
    bool readOnly();
    // SQLite: copies the write-ahead log into the file and empties it, so that the file alone
    // is the whole database. False when another connection still reads the log (another
    // process on the same file), which then keeps it. Nothing to do on PostgreSQL.
    bool checkpoint();

    // Executes one statement with bound values, reusing its prepared form. Throws
    // ServerError with a message that says whether the database was locked, lost or
    // refused the statement. The returned query is forward-only.
    QSqlQuery &exec(const QString &sql, const QVariantList &values = {});
    // Rows affected by the last exec of `sql`.
    int execCount(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // Locks the rows that `select` finds until the transaction ends, so that a check made
    // after it still holds at the commit when several servers write at once (PostgreSQL).
    // On SQLite a write transaction already holds the whole database.
    void lockRows(const QString &select, const QVariantList &values);

    void begin(bool write);
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

private:
    [[noreturn]] void fail(const QSqlError &error, const QString &sql);
    void open();
    // False when an idle PostgreSQL connection has heard from its server (its goodbye) or
    // lost its socket.
    bool idleConnectionAlive();
    void reconnect();
    // Throws when the SQLite file at the path is no longer the one that was opened.
    void checkSameFile();
    bool isOpen() const { return m_connection.isValid() && m_connection.isOpen(); }
    bool preparable(const QString &sql) const;

    DatabaseSpec m_spec;
    QString m_connectionName;
    QSqlDatabase m_connection;
    bool m_fileSeen = false;
    quint64 m_fileDevice = 0, m_fileInode = 0;  // identity of the SQLite file opened (or pinned)
    bool m_inTransaction = false;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

// Commits on commit(), rolls back when it goes out of scope without one.
class Transaction {
public:
    Transaction(Database &db, bool write) : m_db(db) { m_db.begin(write); }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

// The current local time as stored: "yyyy-MM-ddTHH:mm:ss".
QString nowText();

// Device and inode of a file, or false when there is none.
bool fileIdentity(const QString &path, quint64 &device, quint64 &inode);

// The rows of a query, every column read as a text.
QList<QStringList> queryRows(Database &db, const QString &sql, const QVariantList &values = {});

// Failures that the database itself reported (lost, locked, full, refused), across the
// process (shown by /metricas).
quint64 databaseErrorCount();

}  // namespace server
