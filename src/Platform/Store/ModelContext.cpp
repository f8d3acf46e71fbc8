/*
 * Translates record operations into SQL built from the schema, with the values passed as bound
 * parameters. Insert and remove first make sure a transaction is open, and save, rollback or the
 * destructor ends it; m_inTransaction ties them together and must mirror SQLite's own state. Fetch
 * opens none, but runs on the same connection and so reads pending changes. Values are checked
 * against the schema in both directions, on the way in and on the way out.
 */
#include "Platform/Store/ModelContext.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Store/SqliteConnection.h"
#include "Platform/Store/StoreError.h"
#include "Platform/Store/StoreSql.h"

#include <sqlite3.h>

namespace Platform::Store {

namespace {

    // An empty value fits only an optional attribute. The match is exact: an integer 3 does not
    // fit a real attribute, so insert needs 3.0, while fetch converts before it asks.
    bool matches(const StoreSchema::Attribute& attribute, const StoreValue& value)
    {
        if (std::holds_alternative<std::monostate>(value))
            return attribute.isOptional;
        switch (attribute.type) {
        case AttributeType::text:
            return std::holds_alternative<std::string>(value);
        case AttributeType::real:
            return std::holds_alternative<double>(value);
        case AttributeType::integer:
            return std::holds_alternative<std::int64_t>(value);
        }
        return false;
    }

} // namespace

// Both arguments are kept by reference and must outlive the context.
ModelContext::ModelContext(SqliteConnection& connection, const StoreSchema& schema)
    : m_connection(connection)
    , m_schema(schema)
{
}

ModelContext::~ModelContext()
{
    // An exception must not leave a destructor, so a failed ROLLBACK is dropped.
    if (m_inTransaction) {
        try {
            m_connection.execute("ROLLBACK");
        } catch (const StoreError&) {
            // Closing the connection discards the transaction anyway.
        }
    }
}

void ModelContext::beginChanges()
{
    // SQLite refuses a BEGIN inside a transaction, so later changes join the one already open.
    if (m_inTransaction)
        return;
    m_connection.execute("BEGIN IMMEDIATE");
    // Set only after BEGIN succeeds; if the lock cannot be had, the context still counts as
    // unchanged.
    m_inTransaction = true;
}

PersistentIdentifier ModelContext::insert(const std::string& entityName, std::vector<StoreValue> values)
{
    const auto& entity = m_schema.entity(entityName);
    TAVRIN_INVARIANT(values.size() == entity.attributes.size(), "ModelContext::insert: one value per attribute");
    std::string columns;
    std::string parameters;
    // For attributes title and length the two strings become "title", "length" and ?, ?. All
    // values are checked here, before a transaction is opened.
    for (std::size_t i = 0; i < values.size(); ++i) {
        TAVRIN_INVARIANT(matches(entity.attributes[i], values[i]), "ModelContext::insert: value of the wrong type");
        columns += (i ? ", " : "") + StoreSql::quoted(entity.attributes[i].name);
        parameters += i ? ", ?" : "?";
    }
    beginChanges();
    SqliteStatement statement(m_connection,
        "INSERT INTO " + StoreSql::quoted(entity.name) + " (" + columns + ") VALUES (" + parameters + ")");
    for (std::size_t i = 0; i < values.size(); ++i)
        statement.bind(int(i + 1), values[i]);
    // One step runs the whole INSERT. If a constraint fails, SQLite undoes this statement only,
    // and earlier pending changes stay in the open transaction.
    statement.step();
    // Read at once, since the next insert on this connection replaces the number.
    return { entity.name, m_connection.lastInsertedRow() };
}

void ModelContext::remove(const PersistentIdentifier& id)
{
    const auto& entity = m_schema.entity(id.entity);
    // The transaction opens even when no row matches, so hasChanges() is true afterwards.
    beginChanges();
    SqliteStatement statement(m_connection, "DELETE FROM " + StoreSql::quoted(entity.name) + " WHERE rowid = ?");
    statement.bind(1, id.row);
    statement.step();
}

std::vector<FetchedRecord> ModelContext::fetch(const FetchDescriptor& descriptor)
{
    const auto& entity = m_schema.entity(descriptor.entity);
    // An unknown attribute stops the program in indexOf.
    const auto& sortAttribute = entity.attributes.at(entity.indexOf(descriptor.sortAttribute));
    const char* direction = descriptor.order == SortOrder::forward ? " ASC" : " DESC";
    std::string sql = "SELECT rowid";
    for (const auto& attribute : entity.attributes)
        sql += ", " + StoreSql::quoted(attribute.name);
    // The rowid breaks ties and follows the same direction: equal values in rows 1 and 2 come out
    // as 1, 2 forward and 2, 1 in reverse.
    sql += " FROM " + StoreSql::quoted(entity.name) + " ORDER BY " + StoreSql::quoted(sortAttribute.name) + direction
        + ", rowid" + direction;
    SqliteStatement statement(m_connection, sql);
    std::vector<FetchedRecord> records;
    while (statement.step()) {
        const StoreValue row = statement.column(0);
        const auto* rowid = std::get_if<std::int64_t>(&row);
        if (!rowid)
            corrupt(entity.name, "rowid");
        FetchedRecord record { { entity.name, *rowid }, {} };
        record.values.reserve(entity.attributes.size());
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            // Column 0 is the rowid, so attribute i sits in column i + 1.
            StoreValue value = statement.column(int(i + 1));
            // A table written without type checks may hold any value in any column; a whole number
            // where a real belongs is still that number.
            if (const auto* integer = std::get_if<std::int64_t>(&value);
                integer && entity.attributes[i].type == AttributeType::real)
                value = static_cast<double>(*integer);
            // Runs after the conversion to real, and also catches NULL in a required attribute.
            // One bad value abandons the whole fetch; no partial list is returned.
            if (!matches(entity.attributes[i], value))
                corrupt(entity.name, entity.attributes[i].name);
            record.values.push_back(std::move(value));
        }
        records.push_back(std::move(record));
    }
    return records;
}

void ModelContext::corrupt(const std::string& entity, const std::string& attribute) const
{
    throw StoreError(StoreError::Kind::corrupt,
        "Store " + m_connection.file().string() + " holds a " + entity + " record whose " + attribute
            + " is missing or of the wrong type.");
}

void ModelContext::save()
{
    // COMMIT without an open transaction would be an SQLite error.
    if (!m_inTransaction)
        return;
    try {
        m_connection.execute("COMMIT");
    } catch (const StoreError&) {
        // SQLite keeps the transaction after some failures (busy) and rolls it back after others.
        m_inTransaction = sqlite3_get_autocommit(m_connection.handle()) == 0;
        // A zero from sqlite3_get_autocommit means the transaction is still open, so the flag
        // stays true; otherwise the next change begins a new one.
        throw;
    }
    m_inTransaction = false;
}

void ModelContext::rollback()
{
    if (!m_inTransaction)
        return;
    // Cleared first, so the destructor does not repeat a ROLLBACK that threw.
    m_inTransaction = false;
    m_connection.execute("ROLLBACK");
}

} // namespace Platform::Store
