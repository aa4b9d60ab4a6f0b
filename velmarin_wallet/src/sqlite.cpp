/*
 * Wraps SQLite handles in owning types and turns result codes into error values. A Connection
 * opens the database and prepares Statements; a Statement is bound, stepped, read by column, and
 * reset for another run. Error texts come from the connection, where a later SQLite call can
 * replace them, so they are read right after the failing call. Statements keep the raw connection
 * pointer for this, so the connection must outlive their use.
 */
#include "velmarin_wallet/src/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace velmarin_wallet::sqlite {

namespace {

// This SQLite is built to read "file:" names as URIs whatever the open flags say; a relative
// path that happens to start so is made explicit, so that a chosen file name can never switch
// on URI parameters (mode=memory, vfs=...).
std::string plain_file_name(const std::filesystem::path& path) {
    std::string name = path.string();
    if (name.starts_with("file:")) name.insert(0, "./");
    return name;
}

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_NULL:
            return "Null";
        default:
            return "Blob";
    }
}

}  // namespace

void Connection::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

// db_ is empty if SQLite could not allocate the handle; the generic text for the code then stands
// in.
Error Connection::last_error(int code) const {
    return Error{code, db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code)};
}

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
    // NOMUTEX leaves out SQLite's own locking of the connection, so it and its statements must be
    // used by one thread at a time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(plain_file_name(path).c_str(), &raw, flags, nullptr);
    // Owned before rc is checked, because a failed open usually still yields a handle, which holds
    // the message and has to be closed.
    Connection connection(raw);
    if (rc != SQLITE_OK) return std::unexpected(connection.last_error(rc));
    sqlite3_extended_result_codes(raw, 1);
    return connection;
}

Result<void> Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // Takes the length, so sql needs no terminator; only its first statement is compiled.
    const int rc =
        sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(db_.get(), raw);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return statement;
}

Result<Statement> Connection::first_row(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error{SQLITE_MISUSE, "query returned no rows"});
    return statement;
}

Result<std::int64_t> Connection::query_int(std::string_view sql) {
    auto statement = first_row(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->column_int(0);
}

Result<std::string> Connection::query_text(std::string_view sql) {
    auto statement = first_row(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->column_text(0);
}

bool Connection::autocommit() const {
    return sqlite3_get_autocommit(db_.get()) != 0;
}

Result<void> Connection::close() && {
    // Released so that Closer does not close the handle a second time.
    sqlite3* db = db_.release();
    if (db == nullptr) return {};
    // Unlike sqlite3_close_v2, this refuses with SQLITE_BUSY while a statement is unfinalized,
    // which lets the caller hear of it.
    const int rc = sqlite3_close(db);
    if (rc == SQLITE_OK) return {};
    Error error{rc, sqlite3_errmsg(db)};
    // Still busy: hand it to SQLite to finish closing once nothing uses it.
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
}

Error Statement::last_error(int code) const {
    return Error{code, sqlite3_errmsg(db_)};
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so they need not outlive the
// call. Indexes count from 1.
Result<void> Statement::bind_blob(int index, base::ByteSpan bytes) {
    // A zero-length blob must still bind as a blob, not as NULL, hence sqlite3_bind_zeroblob.
    const int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_.get(), index, 0)
                                 : sqlite3_bind_blob64(stmt_.get(), index, bytes.data(),
                                                       bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(last_error(rc));
}

void Statement::reset() {
    // The code returned here repeats the failure of the last step, which step has already
    // reported. Resetting keeps the bindings, so they are cleared separately.
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

Result<base::Bytes> Statement::column_blob(int index) const {
    const int type = sqlite3_column_type(stmt_.get(), index);
    if (type != SQLITE_BLOB) {
        return std::unexpected(
            Error{SQLITE_MISMATCH,
                  fmt::format("invalid column type {} at index {}", type_name(type), index)});
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), index));
    const int size = sqlite3_column_bytes(stmt_.get(), index);
    if (data == nullptr || size <= 0) return base::Bytes{};
    return base::Bytes(data, data + size);
}

std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(stmt_.get(), index);
}

std::string Statement::column_text(int index) const {
    // Text first, then size: the first call may convert the value, and the size must be that of
    // the result. Using the size keeps embedded zero bytes.
    const auto* text = sqlite3_column_text(stmt_.get(), index);
    const int size = sqlite3_column_bytes(stmt_.get(), index);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

}  // namespace velmarin_wallet::sqlite
