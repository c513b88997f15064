// Files and private directories that must not outlive an interrupted run:
// while one is registered, SIGINT, SIGTERM and SIGHUP remove every registered
// path and then go on to the handling they had before (by default the end of
// the program by that signal). A signal the program was started with ignored
// stays ignored.
#pragma once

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

// Removes a directory and everything in it; false when something stayed.
bool remove_tree(const std::string& path);
