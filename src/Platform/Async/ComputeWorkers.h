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
// Threads a product may use now: computeProcessors(), at most the limit set below.
int computeThreads();
// Limits every product of the process to `threads` threads (0 lifts the limit). For benchmarks.
void limitComputeThreads(int threads);

} // namespace Platform::Async
