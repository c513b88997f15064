// Unpacks the archives a mailer receives (ZIP, and whatever else the archive
// library reads) into a private directory. Only regular members are written,
// each under its base name and never outside that directory: a member whose
// path is absolute or climbs out with "..", a link and a device are refused.
#pragma once

#include <string>
#include <vector>

struct UnpackedMember {
    std::string name; // its base name, as unpacked
    std::string path;
};

struct UnpackReport {
    enum Outcome {
        NOT_AN_ARCHIVE, // not a format the library reads; nothing unpacked
        DAMAGED,        // read as an archive, then a fault: nothing kept
        UNPACKED,
    };
    Outcome outcome = NOT_AN_ARCHIVE;
    std::string error;                   // why, for NOT_AN_ARCHIVE and DAMAGED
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
