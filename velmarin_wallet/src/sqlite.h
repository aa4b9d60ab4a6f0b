// A thin owner of SQLite connections and statements. Values reach SQL only as bound parameters;
// the SQL texts passed here are the program's own constants.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmarin_wallet::sqlite {

// An error reported by SQLite: its result code and its own message.
struct Error {
    int code = 0;
    std::string message;

    // SQLite's message, unchanged ("unable to open database file").
    std::string what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

enum class OpenMode {
    ReadWrite,        // the file must exist
    ReadWriteCreate,  // a missing file is created
};

class Statement;

// One open database connection, without SQLite's own mutex: it is used by one thread at a time.
class Connection {
public:
    // Opens `path` as a plain file name (never interpreted as a URI). On failure nothing stays
    // open and the error holds SQLite's message.
    static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection() = default;

    // Runs one or more statements of the program's own SQL text, which takes no parameters.
    Result<void> exec(std::string_view sql);
    // Compiles one statement; its parameters are bound on the returned statement.
    Result<Statement> prepare(std::string_view sql);
    // Runs a statement that yields one integer (a pragma such as "PRAGMA user_version").
    Result<std::int64_t> query_int(std::string_view sql);
    // Runs a statement that yields one text (such as "PRAGMA journal_mode=WAL", which answers
    // the mode in effect).
    Result<std::string> query_text(std::string_view sql);

    // Runs a query of two blob columns and makes one `T{column 0, column 1}` of each row.
    template <class T>
    Result<std::vector<T>> query_blob_pairs(std::string_view sql);

    // Whether no transaction is open.
    bool autocommit() const;

    // Closes the connection and reports SQLite's complaint, if any; the connection is released
    // either way (it lingers only until statements still alive are finalized).
    Result<void> close() &&;

    bool is_open() const { return db_ != nullptr; }

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    explicit Connection(sqlite3* db) : db_(db) {}
    Error last_error(int code) const;
    // The statement, stepped to its first row; no row is an error.
    Result<Statement> first_row(std::string_view sql);

    std::unique_ptr<sqlite3, Closer> db_;
    friend class Statement;
};

// One compiled statement of a connection; it must not outlive the connection.
class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    ~Statement() = default;

    // Binds bytes as a blob to parameter `index` (1-based); SQLite copies them.
    Result<void> bind_blob(int index, base::ByteSpan bytes);
    // Advances: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Resets the statement and clears its bindings, ready to run again.
    void reset();

    // Column `index` (0-based) of the current row, which must hold a blob (an empty blob reads as
    // empty bytes); any other type is an error, since the tables hold only blobs.
    Result<base::Bytes> column_blob(int index) const;
    std::int64_t column_int(int index) const;
    std::string column_text(int index) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Error last_error(int code) const;

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    friend class Connection;
};

template <class T>
Result<std::vector<T>> Connection::query_blob_pairs(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<T> out;
    while (true) {
        auto more = statement->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto first = statement->column_blob(0);
        if (!first) return std::unexpected(first.error());
        auto second = statement->column_blob(1);
        if (!second) return std::unexpected(second.error());
        out.push_back(T{std::move(*first), std::move(*second)});
    }
}

}  // namespace velmarin_wallet::sqlite
