// SPDX-License-Identifier: MIT
// The update's private directory for unpacking archives: made under the
// system's temporary directory only when an archive needs it, removed with
// everything in it at the end of the run and on the signals that end one.
// Those that runs killed outright left behind go once they are an hour old,
// by the rule of the index's temporary files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/signal_cleanup.h"

// Where temporary files go: the first of TMPDIR, TMP, TEMP and TEMPDIR that
// is set, when it names a directory, else /tmp.
std::string temporary_directory();

// The name of a private directory as mkdtemp makes it: "qvindex-" and six
// letters or digits.
bool is_private_directory_name(std::string_view name);

// Removes the private directories of this user in temporary whose own time
// is more than STALE_TEMPORARY_SECONDS old: no live run still uses them.
void remove_stale_private_directories(const std::string& temporary);

class PrivateDirectory {
  public:
    PrivateDirectory() = default;
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // The directory, made on the first call; empty with the reason (the
    // place it was to be made in and the system's word) when it cannot be.
    const std::string& path(std::string& error);

  private:
    bool tried_ = false;
    std::string path_;
    std::string error_;
    std::optional<RemoveOnSignal> cleanup_;
};
