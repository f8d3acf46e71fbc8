// SafetensorsTest.cpp - round trips, hostile files and the shipped voice-activity weights.
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/TensorTestSupport.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

using namespace Platform::Tensor;
using Tavrin::Testing::expectValues;

namespace {

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

std::string image(const std::string& header, std::size_t dataBytes, std::optional<std::uint64_t> length = std::nullopt)
{
    const std::uint64_t n = length.value_or(header.size());
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &n, 8);
    return bytes + header + std::string(dataBytes, '\x01');
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(Safetensors, roundTripKeepsEveryTypeShapeValueAndMetadata)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "model.safetensors";
    std::map<std::string, Tensor> tensors {
        { "a.f32", Tensor::fromVector(std::vector<float> { 1.5f, -2, 3, 4, 5, 6 }, { 2, 3 }) },
        { "b.f16", Tensor::fromVector(std::vector<float> { 0.5f, -1 }, { 2 }).astype(DType::f16) },
        { "c.bf16", Tensor::fromVector(std::vector<float> { 2, 3, 4 }, { 3, 1 }).astype(DType::bf16) },
        { "d.i32", Tensor::fromVector(std::vector<std::int32_t> { -7 }, { 1 }) },
        { "e.u32", Tensor::fromVector(std::vector<std::uint32_t> { 0xdeadbeefu, 1 }, { 1, 2 }) },
        { "f.u8", Tensor::full({ 3 }, 200, DType::u8) },
        { "g.bool", Tensor::fromVector(std::vector<float> { 0, 1 }, { 2 }).astype(DType::boolean) },
        { "h.empty", Tensor::zeros({ 0, 4 }) },
        { "i.scalar", Tensor::scalar(9.0f) },
    };
    Safetensors::save(path, tensors, { { "source", "test" } });
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "model.safetensors.partial"));
    const SafetensorsFile file = Safetensors::load(path);
    EXPECT_EQ(file.metadata, (std::map<std::string, std::string> { { "source", "test" } }));
    ASSERT_EQ(file.tensors.size(), tensors.size());
    for (const auto& [name, tensor] : tensors) {
        SCOPED_TRACE(name);
        const Tensor& loaded = file.tensors.at(name);
        EXPECT_EQ(loaded.dtype(), tensor.dtype());
        EXPECT_EQ(loaded.shape(), tensor.shape());
        EXPECT_TRUE(
            std::equal(loaded.bytes().begin(), loaded.bytes().end(), tensor.bytes().begin(), tensor.bytes().end()));
    }
    // The data area starts 8-byte aligned, and an in-memory image reads the same.
    std::ifstream stream(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    std::uint64_t length = 0;
    std::memcpy(&length, bytes.data(), 8);
    EXPECT_EQ(length % 8, 0u);
    const SafetensorsFile fromMemory = Safetensors::parse(std::as_bytes(std::span(bytes)), path);
    EXPECT_EQ(fromMemory.tensors.at("e.u32").values<std::uint32_t>()[0], 0xdeadbeefu);
}

TEST(Safetensors, malformedFilesThrowAnErrorNamingTheFile)
{
    const std::string f32 = R"("dtype":"F32","shape":[2],"data_offsets":[0,8])";
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason; // a fragment of the reason
    };
    const std::vector<Case> cases {
        { "empty file", "", "shorter than" },
        { "truncated length", std::string(5, '\0'), "shorter than" },
        { "length past end", image("{}", 0, 1000), "past the end" },
        { "huge length", image("{}", 0, ~0ull), "past the end" },
        { "invalid json", image("{\"t\": {", 0), "not valid JSON" },
        { "not an object", image("[1, 2]", 0), "not a JSON object" },
        { "entry not an object", image(R"({"t": 3})", 0), "not an object" },
        { "missing offsets", image(R"({"t": {"dtype":"F32","shape":[2]}})", 8), "lacks" },
        { "unknown dtype", image(R"({"t": {"dtype":"F64","shape":[1],"data_offsets":[0,8]}})", 8),
            "unsupported dtype" },
        { "offsets outside data", image("{\"t\": {" + f32 + "}}", 4), "outside the data area" },
        { "offsets reversed", image(R"({"t": {"dtype":"U8","shape":[0],"data_offsets":[4,0]}})", 8),
            "outside the data area" },
        { "byte count mismatch", image(R"({"t": {"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8), "byte count" },
        { "overflowing shape",
            image(
                R"({"t": {"dtype":"F32","shape":[4611686018427387904,4611686018427387904],"data_offsets":[0,8]}})", 8),
            "overflows" },
        // No bytes, but more elements than a tensor can count (the empty extent comes last).
        { "empty shape with too many elements",
            image(R"({"t": {"dtype":"U8","shape":[4611686018427387904,2,0],"data_offsets":[0,0]}})", 0),
            "element count overflows" },
        { "shape past int64", image(R"({"t": {"dtype":"U8","shape":[18446744073709551615],"data_offsets":[0,8]}})", 8),
            "overflows" },
        { "negative extent", image(R"({"t": {"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", 8), "non-negative" },
        { "fractional offset", image(R"({"t": {"dtype":"F32","shape":[2],"data_offsets":[0.5,8]}})", 8),
            "non-negative" },
        { "overlap",
            image("{\"a\": {" + f32 + "}, \"b\": {\"dtype\":\"F32\",\"shape\":[1],\"data_offsets\":[4,8]}}", 8),
            "overlaps" },
        { "tensor named twice", image("{\"t\": {" + f32 + "}, \"t\": {" + f32 + "}}", 8), "more than once" },
        { "metadata not text", image(R"({"__metadata__": {"format": 1}})", 0), "not text" },
        { "deep nesting", image(std::string(100000, '[') + std::string(100000, ']'), 0), "nested too deeply" },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path() / (std::string(c.name) + ".safetensors");
        writeFile(path, c.bytes);
        try {
            Safetensors::load(path);
            ADD_FAILURE() << "loaded";
        } catch (const SafetensorsError& error) {
            EXPECT_EQ(error.kind(), SafetensorsError::Kind::malformed);
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.reason();
        }
        EXPECT_THROW(Safetensors::parse(std::as_bytes(std::span(c.bytes)), path), SafetensorsError);
        // The header-only readers check the same way.
        EXPECT_THROW(Safetensors::readHeader(path), SafetensorsError);
        EXPECT_THROW(SafetensorsReader reader(path), SafetensorsError);
    }
    try {
        Safetensors::load(folder.path() / "absent.safetensors");
        ADD_FAILURE() << "loaded";
    } catch (const SafetensorsError& error) {
        EXPECT_EQ(error.kind(), SafetensorsError::Kind::unreadable);
    }
}

TEST(Safetensors, aHeaderOverItsBoundIsRefusedBeforeItIsRead)
{
    // A file of 100 MB of header and nothing else, sparse so the test writes almost nothing.
    TemporaryFolder folder;
    const auto path = folder.path() / "long-header.safetensors";
    const std::uint64_t length = 100'000'001;
    writeFile(path, image("{", 0, length));
    std::filesystem::resize_file(path, 8 + length);
    for (const auto& read : std::vector<std::function<void()>> { [&] { Safetensors::load(path); },
             [&] { Safetensors::readHeader(path); }, [&] { SafetensorsReader reader(path); } }) {
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const SafetensorsError& error) {
            EXPECT_EQ(error.kind(), SafetensorsError::Kind::malformed);
            EXPECT_NE(error.reason().find("header is longer than 100000000 bytes"), std::string::npos)
                << error.reason();
        }
    }
}

TEST(Safetensors, aFileWrittenAndReadOneTensorAtATimeIsTheFileSaveWrites)
{
    TemporaryFolder folder;
    std::map<std::string, Tensor> tensors {
        { "b.f16", Tensor::fromVector(std::vector<float> { 0.5f, -1 }, { 2 }).astype(DType::f16) },
        { "a.f32", Tensor::fromVector(std::vector<float> { 1.5f, -2, 3, 4, 5, 6 }, { 2, 3 }) },
        { "c.empty", Tensor::zeros({ 0, 4 }) },
    };
    const std::map<std::string, std::string> metadata { { "d_model", "64" } };
    Safetensors::save(folder.path() / "saved.safetensors", tensors, metadata);

    std::vector<SafetensorsWriter::Planned> planned;
    for (const char* name : { "c.empty", "b.f16", "a.f32" }) // any order: written in name order
        planned.push_back({ name, tensors.at(name).dtype(), tensors.at(name).shape() });
    {
        SafetensorsWriter writer(folder.path() / "streamed.safetensors", planned, metadata);
        for (const auto& next : writer.order())
            writer.write(next.name, tensors.at(next.name));
        writer.finish();
    }
    auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), {});
    };
    EXPECT_EQ(bytesOf(folder.path() / "streamed.safetensors"), bytesOf(folder.path() / "saved.safetensors"));

    SafetensorsReader reader(folder.path() / "streamed.safetensors");
    EXPECT_EQ(reader.header().metadata, metadata);
    ASSERT_EQ(reader.header().entries.size(), 3u);
    for (const auto& entry : reader.header().entries) {
        const Tensor read = reader.read(entry);
        EXPECT_TRUE(std::ranges::equal(read.bytes(), tensors.at(entry.name).bytes())) << entry.name;
    }

    // A writer given up before finish() leaves nothing behind, not even its temporary file.
    {
        SafetensorsWriter writer(folder.path() / "abandoned.safetensors", planned, metadata);
        writer.write(writer.order().front().name, tensors.at(writer.order().front().name));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "abandoned.safetensors"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "abandoned.safetensors.partial"));

    // A file cut short after its header was read fails the read of the lost tensor, naming the file.
    SafetensorsReader cut(folder.path() / "saved.safetensors");
    std::filesystem::resize_file(folder.path() / "saved.safetensors", 8);
    const auto& lost = *std::find_if(cut.header().entries.begin(), cut.header().entries.end(),
        [](const auto& entry) { return entry.name == "b.f16"; });
    EXPECT_THROW(cut.read(lost), SafetensorsError);
}

TEST(Safetensors, readsTheShippedVoiceActivityWeights)
{
    const SafetensorsFile file
        = Safetensors::load(std::filesystem::path(TAVRIN_MODELS_DIR) / "silero-vad-v5/model.safetensors");
    const std::map<std::string, Shape> expected {
        { "stft.weight", { 258, 256, 1 } },
        { "encoder.0.weight", { 128, 3, 129 } },
        { "encoder.0.bias", { 128 } },
        { "encoder.1.weight", { 64, 3, 128 } },
        { "encoder.1.bias", { 64 } },
        { "encoder.2.weight", { 64, 3, 64 } },
        { "encoder.2.bias", { 64 } },
        { "encoder.3.weight", { 128, 3, 64 } },
        { "encoder.3.bias", { 128 } },
        { "lstm.Wx", { 512, 128 } },
        { "lstm.Wh", { 512, 128 } },
        { "lstm.bias", { 512 } },
        { "decoder.weight", { 1, 1, 128 } },
        { "decoder.bias", { 1 } },
    };
    ASSERT_EQ(file.tensors.size(), expected.size());
    for (const auto& [name, tensor] : file.tensors) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.contains(name));
        EXPECT_EQ(tensor.shape(), expected.at(name));
        EXPECT_EQ(tensor.dtype(), DType::f32);
        for (float v : tensor.toFloats())
            ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(file.metadata.at("format"), "mlx");
}
