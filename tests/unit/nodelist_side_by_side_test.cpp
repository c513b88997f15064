// SPDX-License-Identifier: MIT
#include "nodelist/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(SideBySide, EveryJobRunsOnceAndOnlyTheFirstOnTheCallingThread) {
    for (int count : {0, 1, 2, 7}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::vector<std::thread::id> where(static_cast<std::size_t>(count));
        // One byte a job: the jobs write side by side.
        std::vector<char> interrupt_blocked(static_cast<std::size_t>(count));
        run_side_by_side(count, [&](int job) {
            ++runs[std::size_t(job)];
            where[std::size_t(job)] = std::this_thread::get_id();
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            interrupt_blocked[std::size_t(job)] = sigismember(&mask, SIGINT) == 1;
        });
        for (int job = 0; job < count; ++job) {
            EXPECT_EQ(runs[std::size_t(job)], 1) << count << " jobs, job " << job;
            EXPECT_EQ(where[std::size_t(job)] == std::this_thread::get_id(), job == 0) << job;
            // The threads take no signals; the caller's mask is its own.
            EXPECT_EQ(interrupt_blocked[std::size_t(job)] != 0, job != 0) << job;
        }
    }
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGINT), 0);
}

TEST(SideBySide, AJobsExceptionComesBackOnceAllHaveEnded) {
    std::atomic<int> ended = 0;
    EXPECT_THROW(run_side_by_side(5,
                                  [&](int job) {
                                      ++ended;
                                      if (job == 3) throw std::runtime_error("job 3");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ended, 5);
}

TEST(SideBySide, JobsForTheWork) {
    EXPECT_EQ(side_by_side_jobs(0, 512), 1);
    EXPECT_EQ(side_by_side_jobs(1023, 512), 1);
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(side_by_side_jobs(1024, 512), std::min(2, processors));
    EXPECT_EQ(side_by_side_jobs(1u << 30, 512), std::min(16, processors));
    side_by_side_most = 1; // the plain path
    EXPECT_EQ(side_by_side_jobs(1u << 30, 512), 1);
    side_by_side_most = 16;
}

} // namespace
