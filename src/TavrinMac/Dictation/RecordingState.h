// RecordingState.h - the phase of the current or last dictation, as the session controller publishes it.
//
// done carries the delivered text, error the failure; the other cases carry nothing. Equal when the
// case and the payload are. A plain value.
#pragma once

#include "TavrinMac/Dictation/RecordingError.h"

#include <optional>
#include <string>

namespace TavrinMac {

class RecordingState {
public:
    enum class Kind { done, error, idle, recording, processing };

    RecordingState() = default;
    static RecordingState done(std::string text) { return RecordingState(Kind::done, std::move(text), std::nullopt); }
    static RecordingState error(RecordingError error) { return RecordingState(Kind::error, {}, std::move(error)); }
    static RecordingState idle() { return RecordingState(); }
    static RecordingState recording() { return RecordingState(Kind::recording, {}, std::nullopt); }
    static RecordingState processing() { return RecordingState(Kind::processing, {}, std::nullopt); }

    Kind kind() const { return m_kind; }
    // done: the delivered text; empty otherwise.
    const std::string& text() const { return m_text; }
    // error: the failure; nothing otherwise.
    const std::optional<RecordingError>& error() const { return m_error; }

    friend bool operator==(const RecordingState&, const RecordingState&) = default;

private:
    RecordingState(Kind kind, std::string text, std::optional<RecordingError> error)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_error(std::move(error))
    {
    }

    Kind m_kind = Kind::idle;
    std::string m_text;
    std::optional<RecordingError> m_error;
};

} // namespace TavrinMac
