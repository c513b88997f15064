// SPDX-License-Identifier: MIT
// Files and private directories that must not outlive an interrupted run:
// while one is registered, the signals that end a program by default (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ and the others that can be
// caught) remove every registered path and then go on to the handling they had
// before (by default the end of the program by that signal). A signal the
// program was started with ignored stays ignored.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

class RemoveOnSignal {
  public:
    // directory: path is a directory whose whole tree goes.
    RemoveOnSignal(const std::string& path, bool directory);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    bool registered() const { return slot_ >= 0; }

  private:
    int slot_ = -1;
};

// Holds those signals back while it lives, so that a file and its
// registration come and go together.
class BlockedCleanupSignals {
  public:
    BlockedCleanupSignals();
    ~BlockedCleanupSignals();
    BlockedCleanupSignals(const BlockedCleanupSignals&) = delete;
    BlockedCleanupSignals& operator=(const BlockedCleanupSignals&) = delete;

  private:
    sigset_t saved_;
};

// Removes a directory and everything in it; false when something stayed.
bool remove_tree(const std::string& path);

// How old a leftover of a run killed outright must be (by its modification
// time) before a later run removes it: a live run touches its files all the
// time, and takes seconds, not an hour.
constexpr long STALE_TEMPORARY_SECONDS = 3600;

// A temporary name: prefix, then random letters or digits (exactly random of
// them).
bool is_temporary_name(std::string_view name, std::string_view prefix, std::size_t random);

// Removes what runs of this user killed outright left in directory: each
// regular file (or, with directories, each directory and all it holds) whose
// name is_leftover takes, once it is STALE_TEMPORARY_SECONDS old.
void remove_stale_leftovers(const std::string& directory, bool (*is_leftover)(std::string_view),
                            bool directories);
