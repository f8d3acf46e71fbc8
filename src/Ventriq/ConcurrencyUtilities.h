// ConcurrencyUtilities.h - facts about the machine's parallelism.
#pragma once

namespace Ventriq::ConcurrencyUtilities {

// The number of processors currently online (at least 1). Any thread.
int activeProcessorCount();

} // namespace Ventriq::ConcurrencyUtilities
