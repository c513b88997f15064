// SPDX-License-Identifier: MIT
// Unpacks the archives a mailer receives (ZIP, 7-Zip, RAR, LHA, CAB, and tar
// and cpio, also packed with gzip, bzip2, xz, lzma or compress) into a private
// directory. Only regular members are written, each under its base name and
// never outside that directory: a member whose path is absolute or climbs out
// with "..", a link and a device are refused. Members are copied as streams
// through a small buffer, and what an archive may unpack is limited while it
// is unpacked, so that a small file packed of zeros fills neither the disk,
// nor the memory, nor the time of a run. The archive library is loaded on the
// first archive; without it every archive is reported unread, and the rest of
// the work goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The archive library's file as the loader finds it, and the Debian package
// that installs it.
inline constexpr const char* ARCHIVE_LIBRARY_FILE = "libarchive.so.13";
inline constexpr const char* ARCHIVE_LIBRARY_PACKAGE = "libarchive13";

struct UnpackedMember {
    std::string name; // its base name, as unpacked
    std::string path;
};

// No nodelist or nodediff comes near 64 MiB. A member is refused as soon as
// it unpacks to more than the first limit; an archive is read no further once
// all it unpacked (refused members too) passes the second.
struct UnpackLimits {
    std::uint64_t member = 128ull << 20;
    std::uint64_t archive = 512ull << 20;
};

struct UnpackReport {
    enum Outcome {
        NOT_AN_ARCHIVE, // not a format the library reads; nothing unpacked
        DAMAGED,        // read as an archive, then a fault: nothing kept
        UNPACKED,
        EMPTY,        // an archive that holds no file at all
        NO_DIRECTORY, // no directory could be made to unpack into: nothing kept
        NO_LIBRARY,   // the archive library cannot be loaded: nothing read
    };
    Outcome outcome = NOT_AN_ARCHIVE;
    std::string error;                   // why, unless UNPACKED
    std::vector<UnpackedMember> members; // in archive order
    std::vector<std::string> refused;    // members left out, and why: a sentence each
    std::vector<std::string> flattened;  // members unpacked under their base name
};

// Gives the directory to unpack into, an empty directory of this program's
// own, or an empty string with the reason it cannot be made. Called once, when
// the first member is to be written, so that a file that is no archive needs
// no directory.
using UnpackDirectory = std::function<std::string(std::string& error)>;

UnpackReport unpack_archive(const std::string& archive_path, const UnpackDirectory& directory,
                            const UnpackLimits& limits = {});

// Unpacks into a directory that is there already.
UnpackReport unpack_archive(const std::string& archive_path, const std::string& directory,
                            const UnpackLimits& limits = {});

// How the limits read in a message: "128 MiB".
std::string unpack_size_text(std::uint64_t bytes);

// The name looks like an archive's: ".zip", ".arc", ".lzh", ".rar", ".arj",
// ".7z", or a letter and two digits (".Z10" for a packed day 010).
bool archive_like_name(const std::string& name);

// The bytes start like an archive of a common format (ZIP, RAR, 7-Zip, ARJ,
// LHA, ARC, gzip, bzip2, xz, tar): what can still be told of a file when the
// archive library is missing.
bool archive_like_content(std::string_view start);
