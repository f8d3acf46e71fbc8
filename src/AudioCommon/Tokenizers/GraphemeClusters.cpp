/*
 * Splits UTF-8 text into user-perceived characters and supplies the scalar decoder that the
 * byte-level tokenizer also uses. The text is scanned scalar by scalar; well-formed stretches go
 * to ICU for segmentation, while undecodable bytes are set apart. Clusters come out in text order
 * as views into the caller's buffer, which must outlive them.
 */
#include "AudioCommon/Tokenizers/GraphemeClusters.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace AudioCommon {

// `offset` must lie inside `text`. Failures report length 1, so a caller that adds the length
// always advances. E2 82 AC builds 0x2, 0x82, then 0x20AC.
DecodedScalar decodeScalar(std::string_view text, std::size_t offset)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    if (lead < 0x80)
        return { lead, true, 1 };
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return { 0xFFFD, false, 1 };
    }
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    if (offset + length > text.size())
        return { 0xFFFD, false, 1 };
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80)
            return { 0xFFFD, false, 1 };
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects what the bit patterns alone let through: E0 80 80 yields 0, below its minimum of
    // 0x800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return { 0xFFFD, false, 1 };
    return { value, true, length };
}

namespace {

    // ICU's UTF-8 text maps an ill-formed sequence to U+FFFD spanning several bytes; we want one character
    // per stray byte, so well-formed runs are segmented by ICU and every invalid byte stands alone.
    void appendClusters(std::string_view run, std::vector<std::string_view>& out)
    {
        if (run.empty())
            return;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        UText* text = utext_openUTF8(nullptr, run.data(), static_cast<int64_t>(run.size()), &status);
        // Without a working iterator the whole run becomes one cluster, so no text is lost.
        if (U_FAILURE(status) || !iterator) {
            if (text)
                utext_close(text);
            out.push_back(run);
            return;
        }
        iterator->setText(text, status);
        int32_t begin = iterator->first();
        // Boundaries in a UTF-8 `UText` are byte offsets, so they can cut `run` directly.
        for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next()) {
            out.push_back(run.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(next - begin)));
            begin = next;
        }
        utext_close(text);
    }

} // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text)
{
    std::vector<std::string_view> clusters;
    std::size_t runStart = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        DecodedScalar scalar = decodeScalar(text, offset);
        if (scalar.valid) {
            offset += scalar.length;
            continue;
        }
        // Flushing the pending run first keeps the order: "a", 0xFF, "b" gives three clusters.
        // Between adjacent bad bytes the run is empty and adds nothing.
        appendClusters(text.substr(runStart, offset - runStart), clusters);
        clusters.push_back(text.substr(offset, 1));
        offset += 1;
        runStart = offset;
    }
    // The last run has no bad byte after it to flush it.
    appendClusters(text.substr(runStart), clusters);
    return clusters;
}

} // namespace AudioCommon
