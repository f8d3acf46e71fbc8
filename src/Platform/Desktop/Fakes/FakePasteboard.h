// FakePasteboard.h - an in-memory clipboard that records what it was asked; the test can play
// another application writing to it.
#pragma once

#include "Platform/Desktop/Paste/Pasteboard.h"

#include <vector>

namespace Platform::Desktop {

class FakePasteboard final : public Pasteboard {
public:
    enum class Operation { clear, set, setSelection };
    struct Record {
        Operation operation;
        std::string text;
        friend bool operator==(const Record&, const Record&) = default;
    };

    std::int64_t changeCount() const override { return m_changeCount; }
    void clearContents() override
    {
        m_text.reset();
        ++m_changeCount;
        records.push_back({ Operation::clear, {} });
    }
    void setString(std::string_view text) override
    {
        m_text = std::string(text);
        ++m_changeCount;
        records.push_back({ Operation::set, std::string(text) });
    }
    std::optional<std::string> string() const override { return m_text; }
    void setSelectionString(std::string_view text) override
    {
        selection = std::string(text);
        records.push_back({ Operation::setSelection, std::string(text) });
    }

    // Another application replaces the contents (not recorded as ours).
    void externalWrite(std::string_view text)
    {
        m_text = std::string(text);
        ++m_changeCount;
    }

    std::vector<Record> records;
    // The primary selection's text, once set.
    std::optional<std::string> selection;

private:
    std::optional<std::string> m_text;
    std::int64_t m_changeCount = 0;
};

} // namespace Platform::Desktop
