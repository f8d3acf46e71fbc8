// ComputeWorkers.h - the one pool of threads that every speech network's parallel arithmetic runs on.
//
// Sized once by the processors of the process's affinity mask, less one (the calling thread of a product
// takes a part itself); made on first use and kept until exit. Idle workers sleep on a condition variable,
// so waiting costs no processor time. Callers hand it parts that never block on each other.
#pragma once

#include <cstddef>

namespace Platform::Async {

class WorkerPool;

// The shared pool, or null when this process may run on one processor only.
WorkerPool* computeWorkers();
// Processors of the affinity mask (at least 1), read once.
int computeProcessors();

} // namespace Platform::Async
