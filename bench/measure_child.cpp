// SPDX-License-Identifier: MIT
// One run of a program in its own directory, for the benchmark scripts:
//   measure_child DIR PROGRAM ARGS...
// prints the wall ms, the CPU ms (user + system) and the peak resident KiB of
// the child alone, from wait4; its output goes to /dev/null.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    if (argc < 3 || chdir(argv[1]) != 0) return 2;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (status != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", argv[2], status);
        return 1;
    }
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    std::printf("%.2f %.2f %ld\n",
                (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6,
                ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss);
}
