// StoreError.h - a failure of the persistence store. what() names the store file and carries
// SQLite's own message; it never contains record contents.
#pragma once

#include <exception>
#include <string>

namespace Platform::Store {

class StoreError : public std::exception {
public:
    enum class Kind {
        openFailed, // the file cannot be opened or created
        corrupt, // the file is not a readable database (left untouched)
        schemaMismatch, // a database of another schema version, or not one of ours (left untouched)
        constraintViolation, // e.g. a second record with the same unique value
        failed, // any other SQLite failure (disk full, busy, I/O)
    };

    StoreError(Kind kind, std::string message, int sqliteCode = 0)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_sqliteCode(sqliteCode)
    {
    }

    Kind kind() const { return m_kind; }
    // SQLite's extended result code, 0 when the failure did not come from SQLite.
    int sqliteCode() const { return m_sqliteCode; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    Kind m_kind;
    std::string m_message;
    int m_sqliteCode;
};

} // namespace Platform::Store
