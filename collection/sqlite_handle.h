// Small owning handles over SQLite's C interface: a connection and a
// prepared statement, each closed on every path, and every value reaching
// SQL as a bound parameter (never as SQL text).  A failed call throws
// CatalogError with SQLite's own message; the commands catch it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace collection {

class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    // Opens (creating) the database file; throws when it cannot.
    explicit Connection(const std::string& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    // Runs SQL text that the program itself wrote (schema, pragmas,
    // transactions): no value from outside ever goes through here.
    void Execute(const char* sql);
    [[noreturn]] void Fail(const std::string& what) const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Connection& connection, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL's ?1, ?2.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view text);        // TEXT
    Statement& BindBytes(int index, std::string_view bytes);  // BLOB
    Statement& BindNull(int index);

    // True while there is a row; false once done.  Throws on an error.
    bool Step();
    // Step to the end, for a statement that returns no rows.
    void Run();
    // Ready to run again with new parameters.
    void Reset();

    int64_t Integer(int column) const;
    std::string Text(int column) const;  // TEXT or BLOB, as bytes
    bool IsNull(int column) const;

private:
    const Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace collection
