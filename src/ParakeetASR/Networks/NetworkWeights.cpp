// NetworkWeights.cpp - checked access to the tensors of a compiled network's weight file.
#include "ParakeetASR/Networks/NetworkWeights.h"

#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::MLModelError;
using Platform::Tensor::DType;
using Platform::Tensor::Shape;
using Platform::Tensor::Tensor;

namespace {

    std::string describe(const Shape& shape) { return Platform::ModelRuntime::MLMultiArray::describeShape(shape); }

    constexpr const char* notFinite = "holds a value that is not finite";

    template <class T> bool finite(std::span<const T> values)
    {
        return std::all_of(values.begin(), values.end(), [](T value) { return std::isfinite(float(value)); });
    }

    // Affine 8-bit codes per row: offset = the row's minimum, scale = its range / 255.
    void quantizeRows(const std::vector<float>& values, MatrixRows& rows)
    {
        rows.codes.resize(values.size());
        rows.scales.resize(static_cast<std::size_t>(rows.outputs));
        rows.offsets.resize(rows.scales.size());
        for (int o = 0; o < rows.outputs; ++o) {
            const float* row = values.data() + static_cast<std::size_t>(o) * rows.inputs;
            const auto [low, high] = std::minmax_element(row, row + rows.inputs);
            const float scale = (*high - *low) / 255.0f;
            rows.scales[o] = scale;
            rows.offsets[o] = *low;
            std::uint8_t* codes = rows.codes.data() + static_cast<std::size_t>(o) * rows.inputs;
            for (int i = 0; i < rows.inputs; ++i)
                codes[i] = scale > 0 ? static_cast<std::uint8_t>(std::lround((row[i] - *low) / scale)) : 0;
        }
    }

    enum class Kind { halves, singles, codes };

    Kind kindOf(const MatrixRows& rows)
    {
        if (!rows.codes.empty())
            return Kind::codes;
        return rows.singles.empty() ? Kind::halves : Kind::singles;
    }

} // namespace

bool allFinite(const Tensor& tensor)
{
    switch (tensor.dtype()) {
    case DType::f32:
        return finite(tensor.values<float>());
    case DType::f16:
        return finite(tensor.values<_Float16>());
    default:
        if (!Platform::Tensor::isFloating(tensor.dtype()))
            return true;
        const std::vector<float> values = tensor.toFloats();
        return finite(std::span<const float>(values));
    }
}

PanelMatrix MatrixRows::toPanels() const
{
    if (!codes.empty())
        return PanelMatrix::fromCodes(codes, scales, offsets, outputs, inputs);
    if (!singles.empty())
        return PanelMatrix::fromSingles(singles, outputs, inputs);
    return PanelMatrix::fromHalves(halves, outputs, inputs);
}

MatrixRows MatrixRows::stacked(const std::vector<MatrixRows>& parts)
{
    MatrixRows result;
    result.inputs = parts.front().inputs;
    const Kind kind = kindOf(parts.front());
    for (const MatrixRows& part : parts) {
        if (part.inputs != result.inputs || kindOf(part) != kind) {
            // Mixed storage: fall back to float16 rows for the whole stack.
            std::vector<MatrixRows> widened;
            for (const MatrixRows& each : parts) {
                MatrixRows copy = each;
                copy.halves.insert(copy.halves.end(), copy.singles.begin(), copy.singles.end());
                copy.singles.clear();
                if (!copy.codes.empty()) {
                    copy.halves.resize(copy.codes.size());
                    for (std::size_t i = 0; i < copy.codes.size(); ++i) {
                        const std::size_t row = i / static_cast<std::size_t>(copy.inputs);
                        copy.halves[i] = static_cast<_Float16>(copy.codes[i] * copy.scales[row] + copy.offsets[row]);
                    }
                    copy.codes.clear();
                }
                widened.push_back(std::move(copy));
            }
            return stacked(widened);
        }
        result.outputs += part.outputs;
        result.halves.insert(result.halves.end(), part.halves.begin(), part.halves.end());
        result.singles.insert(result.singles.end(), part.singles.begin(), part.singles.end());
        result.codes.insert(result.codes.end(), part.codes.begin(), part.codes.end());
        result.scales.insert(result.scales.end(), part.scales.begin(), part.scales.end());
        result.offsets.insert(result.offsets.end(), part.offsets.begin(), part.offsets.end());
    }
    return result;
}

void MatrixRows::permuteInputs(const std::vector<int>& order)
{
    auto permute = [&](auto& values) {
        auto copy = values;
        for (int o = 0; o < outputs; ++o) {
            const std::size_t base = static_cast<std::size_t>(o) * inputs;
            for (int i = 0; i < inputs; ++i)
                values[base + i] = copy[base + static_cast<std::size_t>(order[i])];
        }
    };
    if (!codes.empty())
        permute(codes);
    else if (!singles.empty())
        permute(singles);
    else
        permute(halves);
}

NetworkWeights::NetworkWeights(const std::filesystem::path& file, MatrixStorage storage)
    : m_file(file)
    , m_storage(storage)
{
    try {
        m_contents = Platform::Tensor::Safetensors::load(file);
    } catch (const Platform::Tensor::SafetensorsError& error) {
        throw MLModelError(MLModelError::Kind::invalidModel, error.what());
    }
}

void NetworkWeights::fail(const std::string& name, const std::string& problem) const
{
    throw MLModelError(
        MLModelError::Kind::invalidModel, "tensor '" + name + "' in " + m_file.filename().string() + " " + problem);
}

bool NetworkWeights::contains(const std::string& name) const { return m_contents.tensors.contains(name); }

const Tensor& NetworkWeights::find(const std::string& name) const
{
    auto it = m_contents.tensors.find(name);
    if (it == m_contents.tensors.end())
        fail(name, "is missing");
    return it->second;
}

Shape NetworkWeights::shape(const std::string& name) const { return find(name).shape(); }

std::vector<float> NetworkWeights::take(const std::string& name, const Shape& expected)
{
    const Tensor& tensor = find(name);
    if (tensor.shape() != expected)
        fail(name, "has shape " + describe(tensor.shape()) + "; expected " + describe(expected));
    if (!Platform::Tensor::isFloating(tensor.dtype()))
        fail(name, "is not floating-point");
    std::vector<float> values = tensor.toFloats();
    if (!finite(std::span<const float>(values)))
        fail(name, notFinite);
    m_contents.tensors.erase(name);
    return values;
}

std::string NetworkWeights::quantizationStem(const std::string& name)
{
    constexpr std::string_view suffix = ".weight";
    return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

MatrixRows NetworkWeights::takeMatrix(const std::string& name, int outputs, int inputs)
{
    const std::string base = quantizationStem(name);
    const Tensor& tensor = find(name);
    MatrixRows rows;
    rows.outputs = outputs;
    rows.inputs = inputs;
    if (tensor.dtype() == DType::u32) {
        const Shape packed { outputs, inputs / 4 };
        if (inputs % 4 != 0 || tensor.shape() != packed)
            fail(name, "has shape " + describe(tensor.shape()) + "; expected 8-bit codes " + describe(packed));
        rows.scales = take(base + ".scales", { outputs, 1 });
        rows.offsets = take(base + ".biases", { outputs, 1 });
        rows.codes.resize(static_cast<std::size_t>(outputs) * inputs);
        const Tensor& again = find(name);
        std::memcpy(rows.codes.data(), again.bytes().data(), rows.codes.size());
        m_contents.tensors.erase(name);
        return rows;
    }
    const Shape& shape = tensor.shape();
    const bool fits = shape.size() >= 2 && shape[0] == outputs && shape[1] == inputs
        && std::all_of(shape.begin() + 2, shape.end(), [](std::int64_t extent) { return extent == 1; });
    if (!fits)
        fail(name, "has shape " + describe(shape) + "; expected " + describe({ outputs, inputs }));
    if (!Platform::Tensor::isFloating(tensor.dtype()))
        fail(name, "is not floating-point");
    if (m_storage == MatrixStorage::float32) {
        rows.singles = tensor.toFloats();
        if (!finite(std::span<const float>(rows.singles)))
            fail(name, notFinite);
    } else if (m_storage == MatrixStorage::int8) {
        const std::vector<float> values = tensor.toFloats();
        // A NaN has no 8-bit code: refuse it before quantizing.
        if (!finite(std::span<const float>(values)))
            fail(name, notFinite);
        quantizeRows(values, rows);
    } else if (tensor.dtype() == DType::f16) {
        const auto values = tensor.values<_Float16>();
        rows.halves.assign(values.begin(), values.end());
    } else {
        const std::vector<float> values = tensor.toFloats();
        rows.halves.assign(values.begin(), values.end());
    }
    // Checked as stored: a float beyond float16's range turns infinite here.
    if (!finite(std::span<const _Float16>(rows.halves)))
        fail(name, notFinite);
    m_contents.tensors.erase(name);
    return rows;
}

std::optional<std::string> NetworkWeights::metadata(const std::string& key) const
{
    auto it = m_contents.metadata.find(key);
    if (it == m_contents.metadata.end())
        return std::nullopt;
    return it->second;
}

void NetworkWeights::requireAllTaken() const
{
    if (!m_contents.tensors.empty())
        fail(m_contents.tensors.begin()->first, "is not part of this network");
}

} // namespace ParakeetASR::Networks
