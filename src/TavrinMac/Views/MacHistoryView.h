// MacHistoryView.h - the history pane's behaviour: every saved dictation grouped by calendar day
// (newest day first, newest first within a day), the day headings, the totals, the open transcript
// and the last delete failure.
//
// The list is read from the store (newest first) on reload(), which the widget calls when the store
// reports a change; days are calendar days of the formatter's time zone, "today" is read from the
// injected clock. The open transcript is the shared selection's (the main window's, else the pane's
// own); its changes reach the selection's listener, not onChange. Main thread only; the store,
// formatter and clock must outlive the pane.
#pragma once

#include "Platform/Foundation/Uuid.h"
#include "Platform/Locale/LocaleFormatter.h"
#include "TavrinMac/Library/Transcript.h"
#include "TavrinMac/Views/TranscriptSelection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavrinMac {

class TranscriptStore;

class MacHistoryView {
public:
    using Date = Transcript::Date;

    struct DayGroup {
        // The first instant of the day.
        Date day;
        std::vector<Transcript> items;
    };

    struct Environment {
        TranscriptStore& store;
        const Platform::Locale::LocaleFormatter& formatter;
        std::function<Date()> now;
        // The window's selection; null: the pane keeps one of its own.
        std::shared_ptr<TranscriptSelection> selection = nullptr;
    };

    explicit MacHistoryView(Environment environment);

    // Kept until replaced; called after every change of what the pane shows.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Reads the records again. A store that cannot be read leaves the list empty and says so in
    // loadError().
    void reload();

    const std::vector<Transcript>& transcripts() const { return m_transcripts; }
    bool isEmpty() const { return m_transcripts.empty(); }
    std::vector<DayGroup> groupedByDay() const;
    // "Today", "Yesterday", else the day, full month name and year in the locale's order.
    std::string sectionTitle(Date day) const;
    // The heading as shown: the title in upper case.
    std::string sectionHeading(Date day) const;
    std::int64_t totalWordCount() const;
    // "<n> recordings · <w> words", numbers grouped for the locale; none while the history is empty.
    std::optional<std::string> subtitle() const;

    // The open transcript (the detail over the list), none for the list.
    const std::optional<Platform::Foundation::Uuid>& selectedTranscriptID() const { return m_selection->id(); }
    void setSelectedTranscriptID(std::optional<Platform::Foundation::Uuid> id) { m_selection->set(std::move(id)); }
    TranscriptSelection& selection() const { return *m_selection; }
    // The record the selection names; none when it names no listed record.
    std::optional<Transcript> selectedTranscript() const;

    // The last failed delete ("Couldn't delete the recording: …"), until clearDeleteError().
    const std::optional<std::string>& deleteError() const { return m_deleteError; }
    void reportDeleteFailure(const std::string& message);
    void clearDeleteError();
    const std::optional<std::string>& loadError() const { return m_loadError; }

private:
    void changed();

    Environment m_environment;
    std::vector<Transcript> m_transcripts;
    std::shared_ptr<TranscriptSelection> m_selection;
    std::optional<std::string> m_deleteError;
    std::optional<std::string> m_loadError;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
