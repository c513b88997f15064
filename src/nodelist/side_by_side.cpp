// SPDX-License-Identifier: MIT
#include "nodelist/side_by_side.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

int side_by_side_most = 16;

int side_by_side_jobs(unsigned long long size, unsigned long long per_job) {
    const unsigned long long jobs = per_job ? size / per_job : 1;
    if (jobs < 2) return 1;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<unsigned long long>(
        {jobs, processors, static_cast<unsigned long long>(std::max(side_by_side_most, 1))}));
}

void run_side_by_side(int count, const std::function<void(int)>& job) {
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&](int j) {
        try {
            job(j);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(std::max(count - 1, 0)));
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int started = 1;
    try {
        for (; started < count; ++started) threads.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the jobs left run here.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (count > 0) run(0);
    for (int j = started; j < count; ++j) run(j);
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}
