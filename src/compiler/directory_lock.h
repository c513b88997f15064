// SPDX-License-Identifier: MIT
// The lock that keeps two runs of the compiler from working in one directory
// at once (two cron jobs, or cron and a sysop): an exclusive flock on a lock
// file beside the index, held for the whole run and released when the
// process ends, however it ends. Readers of the index take no lock: they see
// the old or the new index whole.
#pragma once

#include <cstdio>
#include <string>

// The lock file's name in the directory; it stays there between runs (a lock
// file that is removed could be locked by two runs at once).
inline constexpr const char* LOCK_FILE_NAME = ".qvindex.lock";

class DirectoryLock {
  public:
    enum Outcome { LOCKED, BUSY, FAILED };

    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

    // Takes the lock of directory. When another run holds it: BUSY at once
    // with wait false, else says on err (unless quiet) that it waits, and
    // waits. FAILED when the lock file cannot be opened or locked; error
    // says why.
    Outcome take(const std::string& directory, bool wait, bool quiet, std::FILE* err,
                 std::string& error);

  private:
    int fd_ = -1;
};

// Takes the lock of directory for a run of qvindex and reports a failure on
// err. Returns -1 when the run may go on, else its exit status: 3 when
// another run holds it and wait is false, 1 when it cannot be taken.
int lock_directory_for_run(DirectoryLock& lock, const std::string& directory, bool wait, bool quiet,
                           std::FILE* err);
