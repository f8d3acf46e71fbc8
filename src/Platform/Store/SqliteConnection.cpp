/*
 * Wraps the SQLite C interface so that handles are released by destructors and failures arrive as
 * StoreError. A statement is prepared on construction, bound, stepped, and read column by column
 * while a row is current; it refers to its connection, which has to outlive it. Both classes
 * report errors through SqliteConnection::fail, which sorts the result code into a kind.
 */
#include "Platform/Store/SqliteConnection.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Store/StoreError.h"

#include <sqlite3.h>

namespace Platform::Store {

namespace {

    StoreError::Kind kindOf(int code)
    {
        // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067,
        // and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
        switch (code & 0xff) {
        case SQLITE_CONSTRAINT:
            return StoreError::Kind::constraintViolation;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return StoreError::Kind::corrupt;
        case SQLITE_CANTOPEN:
            return StoreError::Kind::openFailed;
        default:
            return StoreError::Kind::failed;
        }
    }

} // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& file)
    : m_file(file)
{
    // NOMUTEX drops SQLite's lock on the connection, so threads must not use it at the same time.
    // Opening hardly reads the file; one that is not a database fails at the first statement that
    // reads it.
    const int code = sqlite3_open_v2(
        file.c_str(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a handle even on failure. It owns the message, so the text is
        // copied before closing, and it is closed here because the destructor does not run when a
        // constructor throws.
        const std::string message = m_database ? sqlite3_errmsg(m_database) : sqlite3_errstr(code);
        sqlite3_close(m_database);
        m_database = nullptr;
        throw StoreError(StoreError::Kind::openFailed, "Cannot open the store " + file.string() + ": " + message, code);
    }
    sqlite3_extended_result_codes(m_database, 1);
    // A double-quoted name is an identifier only: otherwise SQLite reads the name of a missing column as
    // a text literal, and a damaged table answers with the column's name for every value.
    sqlite3_db_config(m_database, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_database, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Another instance may hold the file briefly while it saves.
    sqlite3_busy_timeout(m_database, 2000);
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(m_database); }

// Runs a single statement: text after the first one is not compiled. Rows are stepped through and
// discarded.
void SqliteConnection::execute(std::string_view sql)
{
    SqliteStatement statement(*this, sql);
    while (statement.step()) { }
}

std::int64_t SqliteConnection::lastInsertedRow() const { return sqlite3_last_insert_rowid(m_database); }

// Call directly after the failure, as sqlite3_errmsg describes the connection's latest call.
void SqliteConnection::fail(int code, std::string_view during) const
{
    throw StoreError(kindOf(code),
        "Store " + m_file.string() + ": " + std::string(during) + " failed: " + sqlite3_errmsg(m_database), code);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : m_connection(connection)
{
    // The length is passed, so the text needs no terminating zero.
    const int code = sqlite3_prepare_v2(connection.handle(), sql.data(), int(sql.size()), &m_statement, nullptr);
    if (code != SQLITE_OK)
        connection.fail(code, "preparing a statement");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

void SqliteStatement::bind(int index, const StoreValue& value)
{
    int code = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value))
        code = sqlite3_bind_null(m_statement, index);
    else if (const auto* integer = std::get_if<std::int64_t>(&value))
        code = sqlite3_bind_int64(m_statement, index, *integer);
    else if (const auto* real = std::get_if<double>(&value))
        code = sqlite3_bind_double(m_statement, index, *real);
    else {
        const std::string& text = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the key bound in
        // prepareSchema may be gone before step().
        code = sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (code != SQLITE_OK)
        m_connection.fail(code, "binding a value");
}

bool SqliteStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // fail() does not return, so each path either returns or throws.
    m_connection.fail(code, "a statement");
}

int SqliteStatement::columnCount() const { return sqlite3_column_count(m_statement); }

StoreValue SqliteStatement::column(int index) const
{
    // Goes by the type of the stored value, not the declared column type, which is why fetch
    // checks again.
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER:
        return std::int64_t(sqlite3_column_int64(m_statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, index);
    case SQLITE_TEXT: {
        // The bytes belong to SQLite and last only until the next step, hence the copy. The text
        // is requested before its length, so the length fits the UTF-8 form.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        return std::string(bytes, std::size_t(sqlite3_column_bytes(m_statement, index)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, index));
        // An empty blob comes as a null pointer, which std::string must not be given.
        return std::string(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(m_statement, index)));
    }
    default:
        return std::monostate {};
    }
}

} // namespace Platform::Store
