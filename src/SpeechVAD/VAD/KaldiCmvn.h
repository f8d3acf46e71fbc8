// KaldiCmvn.h - the per-band mean and inverse standard deviation of a Kaldi cmvn.ark: a binary matrix of
// doubles, 2 × (d + 1), row 0 the per-band sums with the frame count last, row 1 the sums of squares.
//
// Plain functions over bytes; safe on any thread. The file form blocks on the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace SpeechVAD {

struct KaldiCmvn {
    // Files larger than this are refused unread (the published one is 1,311 bytes).
    static constexpr std::uintmax_t maxFileSize = 1 << 20;

    std::vector<double> means;
    // 1 / √max(variance, 1e-20), per band.
    std::vector<double> inverseStd;

    // Reads "\0B", "DM ", the two sizes (each after a 4-byte size marker) and rows × columns doubles,
    // little-endian, nothing after them. Throws ParakeetASR::Networks::ModelFolderError naming `fileName`
    // for any other layout, other than 2 × (dimension + 1) values, a frame count that is not positive, or a
    // value that is not finite.
    static KaldiCmvn parse(std::span<const std::byte> bytes, int dimension, const std::string& fileName);
    // The same from a file; `fileName` labels errors (also for a missing or unreadable file).
    static KaldiCmvn read(const std::filesystem::path& file, int dimension, const std::string& fileName);
};

} // namespace SpeechVAD
