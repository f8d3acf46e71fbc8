// SqliteConnection.h - one SQLite connection and its prepared statements; SQL text comes only from
// code, every value is bound as a parameter. Errors become StoreError naming the database file.
//
// Used by one thread at a time (the store's owner, the main thread).
#pragma once

#include "Platform/Store/StoreValue.h"

#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Platform::Store {

class SqliteConnection;

class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds parameter `index` (1-based).
    void bind(int index, const StoreValue& value);
    // Advances; true when a row is available. Throws StoreError.
    bool step();
    int columnCount() const;
    StoreValue column(int index) const;

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteConnection {
public:
    // Opens (creating when absent) the database file. Throws StoreError(openFailed).
    explicit SqliteConnection(const std::filesystem::path& file);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs fixed SQL without parameters.
    void execute(std::string_view sql);
    std::int64_t lastInsertedRow() const;
    const std::filesystem::path& file() const { return m_file; }

    // Throws the StoreError for the connection's last failure with result code `code`.
    [[noreturn]] void fail(int code, std::string_view during) const;

    sqlite3* handle() const { return m_database; }

private:
    std::filesystem::path m_file;
    sqlite3* m_database = nullptr;
};

} // namespace Platform::Store
