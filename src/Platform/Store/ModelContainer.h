// ModelContainer.h - an on-disk store of one schema, opened or created, with its main context.
//
// Opening creates the file (and its folder) when absent and records the schema and its version; an
// existing file must be a readable store of the same version. A file that is not a database, is
// damaged, belongs to another schema or lacks a column of it is reported and never written to. Main
// thread only.
#pragma once

#include "Platform/Store/ModelContext.h"
#include "Platform/Store/StoreSchema.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace Platform::Store {

class SqliteConnection;

class ModelContainer {
public:
    // Throws StoreError: openFailed, corrupt, schemaMismatch or failed, with SQLite's message.
    ModelContainer(StoreSchema schema, std::filesystem::path file);
    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    // The application's default store file: <XDG data home>/Tavrin/<name>.store
    static std::filesystem::path defaultLocation(const std::string& name = "default");

    ModelContext& mainContext() { return *m_context; }
    const StoreSchema& schema() const { return m_schema; }
    const std::filesystem::path& file() const { return m_file; }

private:
    void prepareSchema();
    void checkColumns(const std::set<std::string>& tables) const;

    StoreSchema m_schema;
    std::filesystem::path m_file;
    std::unique_ptr<SqliteConnection> m_connection;
    std::unique_ptr<ModelContext> m_context;
};

} // namespace Platform::Store
