// Files and private directories that must not outlive an interrupted run:
// while one is registered, the signals that end a program by default (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ and the others that can be
// caught) remove every registered path and then go on to the handling they had
// before (by default the end of the program by that signal). A signal the
// program was started with ignored stays ignored.
#pragma once

#include <csignal>
#include <string>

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
