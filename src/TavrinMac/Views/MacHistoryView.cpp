// MacHistoryView.cpp - grouping by day, headings and totals.
#include "TavrinMac/Views/MacHistoryView.h"

#include "Platform/Foundation/Localized.h"
#include "Platform/Store/StoreError.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Views/TranscriptFormats.h"

#include <map>

namespace TavrinMac {

using Platform::Foundation::localized;

MacHistoryView::MacHistoryView(Environment environment)
    : m_environment(std::move(environment))
    , m_selection(m_environment.selection ? m_environment.selection : std::make_shared<TranscriptSelection>())
{
}

void MacHistoryView::changed()
{
    if (m_onChange)
        m_onChange();
}

void MacHistoryView::reload()
{
    try {
        m_transcripts = m_environment.store.allNewestFirst();
        m_loadError.reset();
    } catch (const Platform::Store::StoreError& error) {
        m_transcripts.clear();
        m_loadError = error.what();
    }
    changed();
}

std::vector<MacHistoryView::DayGroup> MacHistoryView::groupedByDay() const
{
    std::map<Date, std::vector<Transcript>, std::greater<>> days;
    for (const Transcript& transcript : m_transcripts)
        days[m_environment.formatter.startOfDay(transcript.createdAt())].push_back(transcript);
    std::vector<DayGroup> groups;
    groups.reserve(days.size());
    for (auto& [day, items] : days)
        groups.push_back({ day, std::move(items) });
    return groups;
}

std::string MacHistoryView::sectionTitle(Date day) const
{
    const int daysAgo = m_environment.formatter.daysBetween(day, m_environment.now());
    if (daysAgo == 0)
        return localized("Today");
    if (daysAgo == 1)
        return localized("Yesterday");
    return m_environment.formatter.format(day, "dMMMMy");
}

std::string MacHistoryView::sectionHeading(Date day) const
{
    return m_environment.formatter.upperCase(sectionTitle(day));
}

std::int64_t MacHistoryView::totalWordCount() const
{
    std::int64_t total = 0;
    for (const Transcript& transcript : m_transcripts)
        total += TranscriptFormats::wordCount(transcript.text());
    return total;
}

std::optional<std::string> MacHistoryView::subtitle() const
{
    if (m_transcripts.empty())
        return std::nullopt;
    const auto& formatter = m_environment.formatter;
    return localized("%@ recordings · %@ words",
        { formatter.formatInteger(std::int64_t(m_transcripts.size())), formatter.formatInteger(totalWordCount()) });
}

std::optional<Transcript> MacHistoryView::selectedTranscript() const
{
    const std::optional<Platform::Foundation::Uuid>& id = m_selection->id();
    if (!id)
        return std::nullopt;
    for (const Transcript& transcript : m_transcripts)
        if (transcript.id() == *id)
            return transcript;
    return std::nullopt;
}

void MacHistoryView::reportDeleteFailure(const std::string& message)
{
    m_deleteError = message;
    changed();
}

void MacHistoryView::clearDeleteError()
{
    if (!m_deleteError)
        return;
    m_deleteError.reset();
    changed();
}

} // namespace TavrinMac
