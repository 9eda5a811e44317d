/*
 * Turns SQLite's result codes into exceptions and ties its handles to object lifetimes. A
 * statement is prepared once, then bound, stepped and reset for each further use; its columns are
 * read between a Step that returned true and the next Step or Reset. Statements hold a reference
 * to their connection for error messages, so they must be destroyed before it.
 */
#include "sqlite_handle.h"

namespace collection {

Connection::Connection(const std::string& file) {
    const int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle. Its message is copied before the close that
        // frees it, and the close happens here because a throwing constructor gets no destructor
        // call.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw CatalogError(file + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() { sqlite3_close(db_); }

void Connection::Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
}

void Connection::Fail(const std::string& what) const {
    throw CatalogError(std::string(sqlite3_errmsg(db_)) + " (" + what.substr(0, 60) + ")");
}

Statement::Statement(const Connection& connection, const char* sql) : connection_(connection) {
    if (sqlite3_prepare_v3(connection.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
        connection.Fail(sql);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_.Fail("bind");
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before Step.
    if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        connection_.Fail("bind");
    return *this;
}

Statement& Statement::BindBytes(int index, std::string_view bytes) {
    // A zero-length blob, not NULL, for an empty value.
    const int rc = bytes.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                                 : sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) connection_.Fail("bind");
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) connection_.Fail("bind");
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Resetting ends the failed run, so the statement can be used again; the connection keeps the
    // error message for Fail.
    const std::string sql = sqlite3_sql(statement_);
    sqlite3_reset(statement_);
    connection_.Fail(sql);
}

void Statement::Run() {
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the old parameters; clearing makes one that is not bound again
    // NULL.
    sqlite3_clear_bindings(statement_);
}

int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::Text(int column) const {
    // The pointer is fetched before the size, since fetching may convert the value. It is null for
    // NULL and for an empty blob, so both give an empty string; IsNull tells them apart.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

}  // namespace collection
