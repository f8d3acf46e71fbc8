#include "TavrinMac/Library/TranscriptStore.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Store/StoreError.h"
#include "TavrinMac/Library/Log.h"

#include <type_traits>

namespace TavrinMac {

using namespace Platform::Store;
using Platform::Foundation::Uuid;

namespace {

    constexpr const char* entity = "Transcript";

    // Dates are stored as integer nanoseconds since 1970, so they come back exactly.
    std::int64_t storedDate(Transcript::Date date)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    }

    Transcript::Date dateFromStore(std::int64_t nanoseconds)
    {
        return Transcript::Date(
            std::chrono::duration_cast<Transcript::Date::duration>(std::chrono::nanoseconds(nanoseconds)));
    }

    StoreValue optionalText(const std::optional<std::string>& text) { return text ? StoreValue(*text) : StoreValue(); }

    std::optional<std::string> textOrNone(const StoreValue& value)
    {
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
        return std::nullopt;
    }

} // namespace

StoreSchema TranscriptStore::schema()
{
    return { "1.0.0",
        { { entity,
            { { "id", AttributeType::text, false, true }, { "text", AttributeType::text, false, false },
                { "createdAt", AttributeType::integer, false, false },
                { "durationSeconds", AttributeType::real, false, false },
                { "language", AttributeType::text, true, false }, { "source", AttributeType::text, true, false },
                { "audioFileName", AttributeType::text, true, false } } } } };
}

std::filesystem::path TranscriptStore::defaultLocation() { return ModelContainer::defaultLocation("default"); }

TranscriptStore::TranscriptStore(std::filesystem::path file)
    : m_container(schema(), std::move(file))
{
}

std::unique_ptr<TranscriptStore> TranscriptStore::openOrStop(std::filesystem::path file)
{
    try {
        return std::make_unique<TranscriptStore>(std::move(file));
    } catch (const StoreError& error) {
        TAVRIN_FATAL(std::string("Could not create ModelContainer: ") + error.what());
    }
}

Transcript TranscriptStore::makeDictation(std::string text, Transcript::Date createdAt, double durationSeconds)
{
    return Transcript(
        Uuid::random(), std::move(text), createdAt, durationSeconds, std::nullopt, std::string("mac"), std::nullopt);
}

void TranscriptStore::insert(Transcript& transcript)
{
    TAVRIN_INVARIANT(!transcript.m_persistentModelID, "TranscriptStore::insert: the record is already stored");
    transcript.m_persistentModelID = m_container.mainContext().insert(entity,
        { transcript.id().uuidString(), transcript.text(), storedDate(transcript.createdAt()),
            transcript.durationSeconds(), optionalText(transcript.language()), optionalText(transcript.source()),
            optionalText(transcript.audioFileName()) });
    if (m_onChange)
        m_onChange();
}

void TranscriptStore::remove(const Transcript& transcript)
{
    TAVRIN_INVARIANT(transcript.persistentModelID().has_value(), "TranscriptStore::remove: the record is not stored");
    m_container.mainContext().remove(*transcript.persistentModelID());
    if (m_onChange)
        m_onChange();
}

void TranscriptStore::save() { m_container.mainContext().save(); }

void TranscriptStore::discardChanges()
{
    m_container.mainContext().rollback();
    if (m_onChange)
        m_onChange();
}

void TranscriptStore::removeAndSave(const Transcript& transcript)
{
    remove(transcript);
    try {
        save();
    } catch (const StoreError& error) {
        LibraryLog::library().error(std::string("Saving after a delete failed: ") + error.what());
    }
}

std::vector<Transcript> TranscriptStore::allNewestFirst()
{
    std::vector<Transcript> transcripts;
    for (FetchedRecord& record : m_container.mainContext().fetch({ entity, "createdAt", SortOrder::reverse })) {
        auto& values = record.values;
        // The context has checked every value against the schema; a stored value of another type still
        // ends in StoreError rather than a crash.
        auto stored = [&]<class T>(std::size_t index, std::type_identity<T>) -> T {
            if (index >= values.size() || !std::holds_alternative<T>(values[index]))
                throw StoreError(
                    StoreError::Kind::corrupt, "Store " + file().string() + " holds a record of the wrong types.");
            return std::get<T>(std::move(values[index]));
        };
        const auto id = Uuid::parse(stored(0, std::type_identity<std::string>()));
        if (!id)
            throw StoreError(
                StoreError::Kind::corrupt, "Store " + file().string() + " holds a record with an invalid id.");
        Transcript transcript(*id, stored(1, std::type_identity<std::string>()),
            dateFromStore(stored(2, std::type_identity<std::int64_t>())), stored(3, std::type_identity<double>()),
            textOrNone(values[4]), textOrNone(values[5]), textOrNone(values[6]));
        transcript.m_persistentModelID = record.id;
        transcripts.push_back(std::move(transcript));
    }
    return transcripts;
}

} // namespace TavrinMac
