// TranscriptStore.h - the dictation records' store and its main context: insert, list newest first,
// delete, save.
//
// Schema: the single entity "Transcript" (id, text, createdAt, durationSeconds, language, source,
// audioFileName), version 1.0.0, no migration. Shared by the views and the session controller (they
// hold a reference; the application owns the store). Main thread only; SQLite does the disk work
// synchronously, small single-row statements.
#pragma once

#include "Platform/Store/ModelContainer.h"
#include "TavrinMac/Library/Transcript.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TavrinMac {

class TranscriptStore {
public:
    static Platform::Store::StoreSchema schema();
    // <XDG data home>/Tavrin/default.store
    static std::filesystem::path defaultLocation();

    // Opens or creates the store. Throws Platform::Store::StoreError (the file is reported, never
    // overwritten, when it cannot be read).
    explicit TranscriptStore(std::filesystem::path file = defaultLocation());
    // The application's start-up: the store, or the program stops with
    // "Could not create ModelContainer: " and the error.
    static std::unique_ptr<TranscriptStore> openOrStop(std::filesystem::path file = defaultLocation());

    // A new record of a delivered dictation: a new random id, no language, source "mac", no audio file.
    static Transcript makeDictation(std::string text, Transcript::Date createdAt, double durationSeconds);

    // Adds the record to the context and gives it its identity; durable after save(). Throws
    // StoreError (constraintViolation when a record with the same id exists).
    void insert(Transcript& transcript);
    // Removes a stored record from the context; durable after save(). Throws StoreError.
    void remove(const Transcript& transcript);
    // Makes inserts and deletes durable. Throws StoreError; unsaved changes stay pending.
    void save();
    // Drops the inserts and deletes made since the last save (after a save failed, so lists show
    // what the store holds). Throws StoreError.
    void discardChanges();
    // Removes the record and saves; a failed save is logged (without content) and otherwise ignored.
    void removeAndSave(const Transcript& transcript);

    // Every record, newest first (records with equal times: the later insert first). Throws StoreError.
    std::vector<Transcript> allNewestFirst();

    // Called after every insert and remove, so lists can reload. Kept until replaced.
    void setOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }

    const std::filesystem::path& file() const { return m_container.file(); }

private:
    Platform::Store::ModelContainer m_container;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
