// NetworkWeights.h - the weight file of one compiled Parakeet network, taken apart tensor by tensor.
//
// Every failure is an MLModelError (InvalidModel) naming the file and the tensor. Tensors are released
// as they are taken, so a network is never held twice in memory while it loads. One thread.
#pragma once

#include "ParakeetASR/Networks/PanelMatrix.h"
#include "Platform/Tensor/Safetensors.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ParakeetASR::Networks {

// Rows of a weight matrix before they are laid out in panels: float16 values, float32 values, or 8-bit
// codes with a scale and an offset per row.
struct MatrixRows {
    int outputs = 0;
    int inputs = 0;
    std::vector<_Float16> halves;
    std::vector<float> singles;
    std::vector<std::uint8_t> codes;
    std::vector<float> scales;
    std::vector<float> offsets;

    PanelMatrix toPanels() const;
    // The rows of several matrices of one width and storage stacked in order.
    static MatrixRows stacked(const std::vector<MatrixRows>& parts);
    // Input columns reordered: new column i is old column order[i].
    void permuteInputs(const std::vector<int>& order);
};

// True when every value of a floating tensor is finite (a NaN or infinite weight silences the network).
bool allFinite(const Platform::Tensor::Tensor& tensor);

// How takeMatrix() keeps a matrix stored as floating-point values (8-bit codes stay codes).
enum class MatrixStorage {
    float16, // rounded to float16
    float32, // as float32, for products exact to float32 arithmetic
    int8, // quantized on load to 8-bit codes with a scale and an offset per row
};

class NetworkWeights {
public:
    // Reads a safetensors file. Throws MLModelError (InvalidModel) naming the file when it is unreadable
    // or malformed.
    explicit NetworkWeights(const std::filesystem::path& file, MatrixStorage storage = MatrixStorage::float16);

    bool contains(const std::string& name) const;
    // The shape of a tensor; throws when it is missing.
    Platform::Tensor::Shape shape(const std::string& name) const;
    // A floating tensor of exactly this shape, as floats; throws when it is missing, misshapen, not
    // floating or holds a value that is not finite.
    std::vector<float> take(const std::string& name, const Platform::Tensor::Shape& expected);
    // The matrix stored under `name`: a floating tensor [outputs, inputs] (trailing extents of 1 allowed,
    // as for pointwise convolutions) or 8-bit codes packed four to a 32-bit word [outputs, inputs / 4]
    // with <stem>.scales and <stem>.biases [outputs, 1] (affine, one group per row), where the stem is
    // the name without a final ".weight". Values, scales and offsets must be finite as float16 or float.
    MatrixRows takeMatrix(const std::string& name, int outputs, int inputs);
    // The stem that names the scales and biases of a quantized matrix.
    static std::string quantizationStem(const std::string& name);
    // A metadata value of the file's header, if present.
    std::optional<std::string> metadata(const std::string& key) const;
    // Throws when a tensor was never taken (a file for another configuration).
    void requireAllTaken() const;

    const std::filesystem::path& file() const { return m_file; }

    // "tensor 'name' in <file> " followed by the problem.
    [[noreturn]] void fail(const std::string& name, const std::string& problem) const;

private:
    const Platform::Tensor::Tensor& find(const std::string& name) const;

    std::filesystem::path m_file;
    MatrixStorage m_storage;
    Platform::Tensor::SafetensorsFile m_contents;
};

} // namespace ParakeetASR::Networks
