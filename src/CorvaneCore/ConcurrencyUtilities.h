// ConcurrencyUtilities.h - facts about the machine's parallelism.
#pragma once

namespace CorvaneCore::ConcurrencyUtilities {

// The number of processors currently online (at least 1). Any thread.
int activeProcessorCount();

} // namespace CorvaneCore::ConcurrencyUtilities
