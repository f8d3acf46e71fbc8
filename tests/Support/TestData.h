// TestData.h - where the tests' data lives: the tests/ folder, whose fixtures/ hold the recordings,
// reference outputs and small checkpoints.
#pragma once

#include <filesystem>

namespace Tavrin::Testing {

inline std::filesystem::path testDataDir() { return TAVRIN_TEST_DATA_DIR; }

} // namespace Tavrin::Testing
