// HistoryTestSupport.h - instants in a fixed zone, a temporary transcript store and its history pane.
#pragma once

#include "Platform/Locale/LocaleFormatter.h"
#include "Support/TemporaryFolder.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Views/MacHistoryView.h"

#include <chrono>
#include <memory>
#include <string>

namespace Tavrin::Testing {

using Date = TavrinMac::Transcript::Date;

// A UTC instant.
inline Date utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0)
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) + hours(hour)
        + minutes(minute) + seconds(second);
}

struct HistoryRig {
    Tavrin::Testing::TemporaryFolder folder;
    std::filesystem::path file = folder.path() / "default.store";
    TavrinMac::TranscriptStore store { file };
    std::unique_ptr<Platform::Locale::LocaleFormatter> formatter;
    Date now;
    std::unique_ptr<TavrinMac::MacHistoryView> pane;

    explicit HistoryRig(Date now, const std::string& locale = "en_US", const std::string& zone = "Europe/Berlin")
        : formatter(std::make_unique<Platform::Locale::LocaleFormatter>(Platform::Locale::Locale(locale), zone))
        , now(now)
    {
        pane = std::make_unique<TavrinMac::MacHistoryView>(
            TavrinMac::MacHistoryView::Environment { store, *formatter, [this] { return this->now; } });
        store.setOnChange([this] { pane->reload(); });
    }

    TavrinMac::Transcript add(const std::string& text, Date createdAt, double seconds = 1.0)
    {
        TavrinMac::Transcript transcript = TavrinMac::TranscriptStore::makeDictation(text, createdAt, seconds);
        store.insert(transcript);
        store.save();
        return transcript;
    }
};

} // namespace Tavrin::Testing
