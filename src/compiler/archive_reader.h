// Unpacks the archives a mailer receives (ZIP, and whatever else the archive
// library reads) into a private directory. Only regular members are written,
// each under its base name and never outside that directory: a member whose
// path is absolute or climbs out with "..", a link and a device are refused.
// The archive library is loaded on the first archive; without it every
// archive is reported unread, and the rest of the work goes on.
#pragma once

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

struct UnpackReport {
    enum Outcome {
        NOT_AN_ARCHIVE, // not a format the library reads; nothing unpacked
        DAMAGED,        // read as an archive, then a fault: nothing kept
        UNPACKED,
        NO_LIBRARY, // the archive library cannot be loaded: nothing read
    };
    Outcome outcome = NOT_AN_ARCHIVE;
    std::string error;                   // why, unless UNPACKED
    std::vector<UnpackedMember> members; // in archive order
    std::vector<std::string> refused;    // members left out, and why
    std::vector<std::string> flattened;  // members unpacked under their base name
};

// Unpacks archive_path into directory, which must be an empty directory of
// this program's own.
UnpackReport unpack_archive(const std::string& archive_path, const std::string& directory);

// The name looks like an archive's: ".zip", ".arc", ".lzh", ".rar", ".arj",
// ".7z", or a letter and two digits (".Z10" for a packed day 010).
bool archive_like_name(const std::string& name);

// The bytes start like an archive of a common format (ZIP, RAR, 7-Zip, ARJ,
// LHA, ARC, gzip, bzip2, xz, tar): what can still be told of a file when the
// archive library is missing.
bool archive_like_content(std::string_view start);
