// SafetensorsUnsupportedTypesTest.cpp - files holding tensors of types the layer has no DType for.
#include "Platform/Tensor/Safetensors.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform::Tensor;

namespace {

std::vector<std::byte> image(const std::string& header, std::size_t dataBytes)
{
    const std::uint64_t length = header.size();
    std::vector<std::byte> bytes(8 + header.size() + dataBytes, std::byte { 0 });
    std::memcpy(bytes.data(), &length, 8);
    std::memcpy(bytes.data() + 8, header.data(), header.size());
    return bytes;
}

} // namespace

TEST(SafetensorsUnsupportedTypes, areRefusedByDefaultAndLeftOutWhenAskedAfterTheirPlaceIsChecked)
{
    // A batch-norm step counter (I64 scalar) beside an F32 weight, as training checkpoints hold them.
    const auto file = image(R"({"count": {"dtype": "I64", "shape": [], "data_offsets": [0, 8]},
                               "w": {"dtype": "F32", "shape": [2], "data_offsets": [8, 16]}})",
        16);
    EXPECT_THROW(Safetensors::parse(file, "checkpoint.safetensors"), SafetensorsError);

    SafetensorsFile read = Safetensors::parse(file, "checkpoint.safetensors", UnsupportedTypes::skip);
    EXPECT_EQ(read.skipped, (std::vector<std::string> { "count" }));
    ASSERT_EQ(read.tensors.size(), 1u);
    EXPECT_EQ(read.tensors.at("w").shape(), (Shape { 2 }));

    struct Case {
        const char* header;
        const char* message;
    };
    const Case cases[] = {
        { R"({"count": {"dtype": "I64", "shape": [2], "data_offsets": [0, 8]}})", "byte count" },
        { R"({"count": {"dtype": "I64", "shape": [], "data_offsets": [8, 16]}})", "outside the data area" },
        { R"({"count": {"dtype": "Q4", "shape": [], "data_offsets": [0, 8]}})", "unsupported dtype 'Q4'" },
    };
    for (const Case& testCase : cases) {
        try {
            Safetensors::parse(image(testCase.header, 8), "bad.safetensors", UnsupportedTypes::skip);
            ADD_FAILURE() << testCase.header;
        } catch (const SafetensorsError& error) {
            EXPECT_NE(std::string(error.what()).find(testCase.message), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("bad.safetensors"), std::string::npos);
        }
    }
}
