// SPDX-License-Identifier: MIT
// Work split into jobs that run side by side: job 0 on the calling thread,
// the others each on a thread of its own that takes no signals, so that the
// program's handlers run where it expects them. A job whose thread cannot be
// started runs on the calling thread after job 0.
#pragma once

#include <functional>

// The most jobs that work is split into, 16; 1 runs all work as one job on
// the calling thread, the plain path that benchmarks and tests compare with.
extern int side_by_side_most;

// The number of jobs worth running for work of size units when a job should
// have at least per_job of them: 1 for little work, at most one a processor
// and at most side_by_side_most.
int side_by_side_jobs(unsigned long long size, unsigned long long per_job);

// Runs job(0) to job(count - 1) and returns when all have ended. An exception
// that leaves a job is thrown again here, once all have ended (the first, if
// several do).
void run_side_by_side(int count, const std::function<void(int)>& job);
