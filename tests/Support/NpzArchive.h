// NpzArchive.h - reads the arrays of a NumPy .npz file (a zip of .npy members), for reference outputs
// written by independent implementations. Little-endian float32/float64/int32/int64/bool only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Tavrin::Testing {

struct NpzArray {
    std::vector<int64_t> shape;
    // Every element widened to double, in C order.
    std::vector<double> values;
    // Text arrays ('<U'): the elements' characters (ASCII), joined; values stay empty.
    std::string text;

    std::vector<float> floats() const { return { values.begin(), values.end() }; }
    int64_t elementCount() const;
};

class NpzArchive {
public:
    // Reads every member; throws std::runtime_error naming the file and member on anything unexpected.
    explicit NpzArchive(const std::filesystem::path& file);

    bool contains(const std::string& name) const { return m_arrays.contains(name); }
    // `name` without the ".npy" suffix ("case0/chunk"); throws when absent.
    const NpzArray& at(const std::string& name) const;
    std::vector<std::string> names() const;

private:
    std::filesystem::path m_file;
    std::map<std::string, NpzArray> m_arrays;
};

} // namespace Tavrin::Testing
