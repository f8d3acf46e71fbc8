// TemporaryFolder.h - the shared per-test temporary folder, under the name the Foundation tests use.
#pragma once

#include "Support/TemporaryFolder.h"

namespace FoundationTests {

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

} // namespace FoundationTests
