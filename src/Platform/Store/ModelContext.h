// ModelContext.h - the working set of a store: inserts and deletes that become durable on save(),
// and fetches that already see them.
//
// Changes since the last save form one SQLite transaction; save() commits it, rollback() or the
// context's end discards it. Main thread only (the store's owner).
#pragma once

#include "Platform/Store/FetchDescriptor.h"
#include "Platform/Store/FetchedRecord.h"
#include "Platform/Store/PersistentIdentifier.h"
#include "Platform/Store/StoreSchema.h"
#include "Platform/Store/StoreValue.h"

#include <string>
#include <vector>

namespace Platform::Store {

class SqliteConnection;

class ModelContext {
public:
    ModelContext(SqliteConnection& connection, const StoreSchema& schema);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // Inserts a record of `entity` with `values` in schema order; returns its identity. Throws
    // StoreError (constraintViolation for a value that must be unique and is not). Values of the wrong
    // type or a missing required value stop the program (a programming error).
    PersistentIdentifier insert(const std::string& entity, std::vector<StoreValue> values);
    // Deletes the record; an identity that is no longer stored is ignored. Throws StoreError.
    void remove(const PersistentIdentifier& id);

    // Every record of the descriptor's entity, sorted; every value of the schema's type (a whole number
    // read where a real belongs becomes that real). Throws StoreError (corrupt for a missing required
    // value or a value of another type: a table written without type checks).
    std::vector<FetchedRecord> fetch(const FetchDescriptor& descriptor);

    bool hasChanges() const { return m_inTransaction; }
    // Makes the changes durable. On failure (StoreError) the changes stay pending, so a later save can
    // retry them.
    void save();
    // Discards the changes since the last save.
    void rollback();

private:
    void beginChanges();
    [[noreturn]] void corrupt(const std::string& entity, const std::string& attribute) const;

    SqliteConnection& m_connection;
    const StoreSchema& m_schema;
    bool m_inTransaction = false;
};

} // namespace Platform::Store
