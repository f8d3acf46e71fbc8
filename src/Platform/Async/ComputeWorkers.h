// ComputeWorkers.h - the one pool of threads that every speech network's parallel arithmetic runs on.
//
// Sized once by the processors of the process's affinity mask, less one (the calling thread of a product
// takes a part itself); made on first use and kept until exit. Idle workers sleep on a condition variable,
// so waiting costs no processor time. Callers hand it parts that never block on each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

// Calls body(part) once for every part in [0, parts) on the calling thread and up to computeThreads() - 1
// compute workers, and returns when all have finished (their writes visible to the caller). Every thread
// claims the next unclaimed part until none is left, so a worker that is slow to start (its processor busy
// with other work) leaves its share to the others rather than holding up the caller; helpers still queued
// when the parts run out are withdrawn. May be called from inside a body. The body must not throw.
void runComputeParts(std::int64_t parts, const std::function<void(std::int64_t part)>& body);

} // namespace Platform::Async
