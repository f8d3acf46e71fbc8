/*
 * Opens a store file, refuses it if it is damaged or does not fit the schema, and otherwise makes
 * sure its tables exist. The constructor runs in a fixed order: names, folder, connection, schema,
 * and last the context that callers work through. Checks that only read come before the one
 * transaction that writes, so a refused file keeps its contents. That transaction creates the
 * tables and records the version together.
 */
#include "Platform/Store/ModelContainer.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Store/SqliteConnection.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/StoreSql.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace Platform::Store {

namespace {

    // The presence of this table is what marks a non-empty file as a store of this kind.
    constexpr const char* metadataTable = "tavrin_store_metadata";
    constexpr const char* versionKey = "schemaVersion";

    std::string columnType(AttributeType type)
    {
        switch (type) {
        case AttributeType::text:
            return "TEXT";
        case AttributeType::real:
            return "REAL";
        case AttributeType::integer:
            return "INTEGER";
        }
        // Reached only for a value outside the enumeration.
        return "ANY";
    }

    // For an entity Note with a required, unique text title and an optional integer length this
    // gives: CREATE TABLE IF NOT EXISTS "Note" ("title" TEXT NOT NULL UNIQUE, "length" INTEGER)
    // STRICT. STRICT makes SQLite refuse values that do not fit the column type.
    std::string createTableSql(const StoreSchema::Entity& entity)
    {
        std::string sql = "CREATE TABLE IF NOT EXISTS " + StoreSql::quoted(entity.name) + " (";
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            const auto& attribute = entity.attributes[i];
            sql += (i ? ", " : "") + StoreSql::quoted(attribute.name) + " " + columnType(attribute.type);
            if (!attribute.isOptional)
                sql += " NOT NULL";
            // SQLite treats NULLs as distinct here, so several records may leave an optional
            // unique attribute empty.
            if (attribute.isUnique)
                sql += " UNIQUE";
        }
        return sql + ") STRICT";
    }

} // namespace

ModelContainer::ModelContainer(StoreSchema schema, std::filesystem::path file)
    : m_schema(std::move(schema))
    , m_file(std::move(file))
{
    TAVRIN_INVARIANT(!m_schema.version.empty(), "ModelContainer: a schema needs a version");
    // Names are checked before the disk is touched, so a bad schema creates neither folder nor
    // file.
    for (const auto& entity : m_schema.entities) {
        StoreSql::checkIdentifier(entity.name);
        for (const auto& attribute : entity.attributes)
            StoreSql::checkIdentifier(attribute.name);
    }
    // A bare file name has no parent and lands in the working directory. An existing folder is not
    // an error, and the error_code overload lets a failure surface as a StoreError.
    if (m_file.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(m_file.parent_path(), error);
        if (error)
            throw StoreError(StoreError::Kind::openFailed,
                "Cannot create the folder of the store " + m_file.string() + ": " + error.message());
    }
    m_connection = std::make_unique<SqliteConnection>(m_file);
    // If this throws, the connection member is destroyed and closes the file; no context has been
    // made yet.
    prepareSchema();
    m_context = std::make_unique<ModelContext>(*m_connection, m_schema);
}

// Defined here because the header only declares SqliteConnection. Members go in reverse order, so
// the context can still roll back on an open connection.
ModelContainer::~ModelContainer() = default;

std::filesystem::path ModelContainer::defaultLocation(const std::string& name)
{
    return Platform::Foundation::Paths::applicationData() / (name + ".store");
}

void ModelContainer::prepareSchema()
{
    // Read before anything is written: a file that is not a database, or a damaged one, fails here.
    {
        SqliteStatement check(*m_connection, "PRAGMA quick_check");
        // A healthy file, even a new empty one, answers with the single row "ok"; otherwise the
        // first row describes the damage and goes into the message.
        if (check.step()) {
            const StoreValue verdict = check.column(0);
            const auto* text = std::get_if<std::string>(&verdict);
            if (!text || *text != "ok")
                throw StoreError(StoreError::Kind::corrupt,
                    "Store " + m_file.string()
                        + " is damaged: " + (text ? *text : std::string("integrity check failed")));
        }
    }
    std::set<std::string> tables;
    {
        SqliteStatement list(*m_connection, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (list.step())
            tables.insert(std::get<std::string>(list.column(0)));
    }
    // No tables means a new file, which has no version to compare yet.
    if (!tables.empty()) {
        if (!tables.contains(metadataTable))
            throw StoreError(StoreError::Kind::schemaMismatch,
                "Store " + m_file.string() + " is a database of another application.");
        SqliteStatement version(
            *m_connection, "SELECT value FROM " + StoreSql::quoted(metadataTable) + " WHERE key = ?");
        version.bind(1, std::string(versionKey));
        // A missing version row becomes an empty value, which is reported as "(none)" and refused
        // like a different version.
        const StoreValue found = version.step() ? version.column(0) : StoreValue {};
        const auto* text = std::get_if<std::string>(&found);
        if (!text || *text != m_schema.version)
            throw StoreError(StoreError::Kind::schemaMismatch,
                "Store " + m_file.string() + " has schema version " + (text ? *text : std::string("(none)"))
                    + "; this application reads version " + m_schema.version + ".");
    }
    checkColumns(tables);
    // Takes the write lock at once. On an existing store the statements below leave present tables
    // and the recorded version alone; a failure midway undoes them all, so no half-made store
    // remains.
    m_connection->execute("BEGIN IMMEDIATE");
    try {
        m_connection->execute("CREATE TABLE IF NOT EXISTS " + StoreSql::quoted(metadataTable)
            + " (key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT");
        SqliteStatement record(
            *m_connection, "INSERT OR IGNORE INTO " + StoreSql::quoted(metadataTable) + " (key, value) VALUES (?, ?)");
        record.bind(1, std::string(versionKey));
        record.bind(2, m_schema.version);
        record.step();
        for (const auto& entity : m_schema.entities)
            m_connection->execute(createTableSql(entity));
        m_connection->execute("COMMIT");
    } catch (...) {
        // A failing ROLLBACK is swallowed so that the caller gets the first error.
        try {
            m_connection->execute("ROLLBACK");
        } catch (const StoreError&) {
        }
        throw;
    }
}

void ModelContainer::checkColumns(const std::set<std::string>& tables) const
{
    // A table made by another writer (or damaged) may lack a column the schema reads; refused before
    // anything is written, so the file stays as it was.
    for (const auto& entity : m_schema.entities) {
        // An absent table is no mismatch: prepareSchema creates it afterwards.
        if (!tables.contains(entity.name))
            continue;
        std::set<std::string> columns;
        SqliteStatement info(*m_connection, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, entity.name);
        while (info.step()) {
            const StoreValue name = info.column(0);
            if (const auto* text = std::get_if<std::string>(&name))
                columns.insert(*text);
        }
        // Only names are compared, and extra columns pass; value types are checked when
        // ModelContext fetches.
        for (const auto& attribute : entity.attributes) {
            if (!columns.contains(attribute.name))
                throw StoreError(StoreError::Kind::schemaMismatch,
                    "Store " + m_file.string() + " has no column " + attribute.name + " in its " + entity.name
                        + " table.");
        }
    }
}

} // namespace Platform::Store
