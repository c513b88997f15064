// SPDX-License-Identifier: MIT
#include "compiler/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <unistd.h>

#include "compiler/atomic_file.h"
#include "platform/files.h"

namespace {

// The formats and filters the archives of the networks come in. The library's
// others are left out: they read text and empty files as "archives" (mtree,
// the empty format), or hand the data to outside programs (lrzip, lzop, grzip).
#define QV_ARCHIVE_FORMATS(F)                                                                      \
    F(archive_read_support_format_zip)                                                             \
    F(archive_read_support_format_7zip)                                                            \
    F(archive_read_support_format_rar)                                                             \
    F(archive_read_support_format_rar5)                                                            \
    F(archive_read_support_format_lha)                                                             \
    F(archive_read_support_format_cab)                                                             \
    F(archive_read_support_format_tar)                                                             \
    F(archive_read_support_format_cpio)                                                            \
    F(archive_read_support_filter_gzip)                                                            \
    F(archive_read_support_filter_bzip2)                                                           \
    F(archive_read_support_filter_xz)                                                              \
    F(archive_read_support_filter_lzma)                                                            \
    F(archive_read_support_filter_compress)

// The archive library is loaded on the first archive, not at start-up: it
// brings a dozen libraries of its own, whose loading cost every run, a plain
// compile too, a few milliseconds. Each function keeps the type of its
// declaration in the library's header.
#define QV_ARCHIVE_FUNCTIONS(F)                                                                    \
    QV_ARCHIVE_FORMATS(F)                                                                          \
    F(archive_read_new)                                                                            \
    F(archive_read_free)                                                                           \
    F(archive_read_open_filename)                                                                  \
    F(archive_read_next_header)                                                                    \
    F(archive_read_data)                                                                           \
    F(archive_error_string)                                                                        \
    F(archive_format)                                                                              \
    F(archive_filter_count)                                                                        \
    F(archive_entry_pathname)                                                                      \
    F(archive_entry_filetype)                                                                      \
    F(archive_entry_hardlink)                                                                      \
    F(archive_entry_size)                                                                          \
    F(archive_entry_size_is_set)

struct ArchiveLibrary {
#define QV_ARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
    QV_ARCHIVE_FUNCTIONS(QV_ARCHIVE_POINTER)
#undef QV_ARCHIVE_POINTER
    std::string error; // why it could not be loaded; empty once it is
};

template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& error) {
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
        error = std::string(ARCHIVE_LIBRARY_FILE) + " lacks " + name;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

ArchiveLibrary load_archive_library() {
    ArchiveLibrary library;
    // Kept to the end of the process: nothing of it is unloaded.
    void* handle = ::dlopen(ARCHIVE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        library.error = reason ? reason : ARCHIVE_LIBRARY_FILE;
    } else {
        bool complete = true;
#define QV_ARCHIVE_RESOLVE(name)                                                                   \
    complete = complete && resolve(handle, #name, library.name, library.error);
        QV_ARCHIVE_FUNCTIONS(QV_ARCHIVE_RESOLVE)
#undef QV_ARCHIVE_RESOLVE
        if (!complete) {
            ::dlclose(handle);
            library = ArchiveLibrary{.error = library.error};
        }
    }
    if (!library.error.empty())
        library.error = "the archive library cannot be loaded (" + library.error +
                        "): install the Debian package " + ARCHIVE_LIBRARY_PACKAGE;
    return library;
}

const ArchiveLibrary& archive_library() {
    static const ArchiveLibrary library = load_archive_library();
    return library;
}

struct ArchiveCloser {
    void operator()(archive* a) const { archive_library().archive_read_free(a); }
};

std::string library_error(archive* a) {
    const char* text = archive_library().archive_error_string(a);
    return text ? text : "unknown fault";
}

// A member's path as messages quote it: a path of hundreds of bytes is cut.
constexpr std::size_t SHOWN_PATH = 100;

std::string quoted(const std::string& path) {
    if (path.size() <= SHOWN_PATH) return "\"" + path + "\"";
    return "\"" + path.substr(0, SHOWN_PATH) + "...\"";
}

// The member's name without its directories, or an empty name with the
// reason it is refused.
std::string member_base_name(const std::string& path, std::string& refusal) {
    if (path.empty()) {
        refusal = "\"\" has no name: not unpacked";
        return {};
    }
    if (path.front() == '/' || path.front() == '\\') {
        refusal = quoted(path) + " has an absolute path: not unpacked";
        return {};
    }
    std::size_t start = 0;
    std::string base;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            refusal = quoted(path) + " leads out of the archive with \"..\": not unpacked";
            return {};
        }
        if (!part.empty() && part != ".") base = part;
        start = end + 1;
    }
    if (base.empty()) refusal = quoted(path) + " names no file";
    return base;
}

// One archive being read: its members' data goes through one small buffer,
// counted against the limits.
class Unpacking {
  public:
    Unpacking(const ArchiveLibrary& lib, archive* a, const UnpackLimits& limits)
        : lib_(lib), a_(a), limits_(limits) {}

    enum Copy {
        COPIED,
        REFUSED,  // the member is not unpacked (error says why); the rest goes on
        TOO_MUCH, // the archive passed its limit: it is read no further
        DAMAGED,  // the archive's fault (error says what): nothing of it is kept
    };

    // Copies the current member's data into a new file name of directory_fd;
    // path is the member's path in the archive.
    Copy copy(int directory_fd, const std::string& name, const std::string& path,
              std::string& error) {
        int fd = ::openat(directory_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno == EEXIST
                        ? quoted(path) + " has the name of a member before it: not unpacked"
                        : quoted(path) + ": " + std::strerror(errno) + ": not unpacked";
            return pass_over(error);
        }
        FileHandle handle(fd);
        std::uint64_t member = 0;
        for (;;) {
            la_ssize_t got = read(error);
            if (got == 0) return COPIED;
            Copy outcome = got == TOO_MUCH_READ ? TOO_MUCH : DAMAGED;
            if (got > 0) {
                if ((member += static_cast<std::uint64_t>(got)) > limits_.member) {
                    error = quoted(path) + " is larger than " + unpack_size_text(limits_.member) +
                            ": not unpacked";
                    outcome = REFUSED;
                } else if (!write_all(fd, buffer_, static_cast<std::size_t>(got))) {
                    error = quoted(path) + ": " + std::strerror(errno) + ": not unpacked";
                    outcome = REFUSED;
                } else {
                    continue;
                }
            }
            handle.close();
            ::unlinkat(directory_fd, name.c_str(), 0);
            return outcome == REFUSED ? pass_over(error) : outcome;
        }
    }

    // Goes past the data of a member that is not unpacked. Where the library
    // would skip it by unpacking it (the members of a packed tar, of a solid
    // archive), that is done here, counted against the archive's limit, so
    // that a refused member of zeros does not take the time a written one
    // cannot. The reason it was refused stays in error.
    Copy pass_over(std::string& error) {
        if (skips_cheaply()) return REFUSED;
        std::string fault;
        for (;;) {
            la_ssize_t got = read(fault);
            if (got == 0) return REFUSED;
            if (got == TOO_MUCH_READ) return TOO_MUCH;
            if (got < 0) {
                error = fault;
                return DAMAGED;
            }
        }
    }

  private:
    static constexpr la_ssize_t TOO_MUCH_READ = -1000;

    // The next piece of the member's data into buffer_: its size, 0 at its
    // end, TOO_MUCH_READ past the archive's limit, the library's (negative)
    // status with its reason.
    la_ssize_t read(std::string& error) {
        la_ssize_t got = lib_.archive_read_data(a_, buffer_, sizeof buffer_);
        if (got < 0) {
            error = library_error(a_);
            return got;
        }
        if ((total_ += static_cast<std::uint64_t>(got)) > limits_.archive) return TOO_MUCH_READ;
        return got;
    }

    // ZIP, LHA, tar and cpio as plain files keep each member's packed size,
    // and the library steps over a member without unpacking it.
    bool skips_cheaply() const {
        if (lib_.archive_filter_count(a_) > 1) return false;
        switch (lib_.archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_ZIP:
        case ARCHIVE_FORMAT_LHA:
        case ARCHIVE_FORMAT_TAR:
        case ARCHIVE_FORMAT_CPIO: return true;
        default: return false;
        }
    }

    const ArchiveLibrary& lib_;
    archive* a_;
    const UnpackLimits& limits_;
    std::uint64_t total_ = 0;
    char buffer_[65536];
};

// A damaged archive gives nothing: what was unpacked of it goes again.
UnpackReport& drop_members(UnpackReport& report, int directory_fd, UnpackReport::Outcome outcome) {
    for (const UnpackedMember& member : report.members)
        ::unlinkat(directory_fd, member.name.c_str(), 0);
    report.members.clear();
    report.flattened.clear();
    report.outcome = outcome;
    return report;
}

// The file starts as a ZIP file does, with a member's header.
bool starts_as_zip_member(const std::string& path) {
    char start[4] = {};
    FileHandle file = open_read_only(path.c_str());
    return file.is_open() && file.read(start, sizeof start) == sizeof start &&
           std::memcmp(start, "PK\x03\x04", 4) == 0;
}

} // namespace

std::string unpack_size_text(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool archive_like_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (const char* known : {"zip", "arc", "lzh", "lha", "rar", "arj", "7z", "tar", "tgz"})
        if (::strcasecmp(extension.c_str(), known) == 0) return true;
    return extension.size() == 3 && std::isalpha(static_cast<unsigned char>(extension[0])) &&
           std::isdigit(static_cast<unsigned char>(extension[1])) &&
           std::isdigit(static_cast<unsigned char>(extension[2]));
}

UnpackReport unpack_archive(const std::string& archive_path, const UnpackDirectory& directory,
                            const UnpackLimits& limits) {
    UnpackReport report;
    const ArchiveLibrary& lib = archive_library();
    if (!lib.error.empty()) {
        report.outcome = UnpackReport::NO_LIBRARY;
        report.error = lib.error;
        return report;
    }
    std::unique_ptr<archive, ArchiveCloser> reader(lib.archive_read_new());
    if (!reader) {
        report.error = "out of memory";
        return report;
    }
    archive* a = reader.get();
#define QV_ARCHIVE_SUPPORT(name) lib.name(a);
    QV_ARCHIVE_FORMATS(QV_ARCHIVE_SUPPORT)
#undef QV_ARCHIVE_SUPPORT
    if (lib.archive_read_open_filename(a, archive_path.c_str(), 65536) != ARCHIVE_OK) {
        report.error = library_error(a);
        return report;
    }
    std::string directory_path;
    FileHandle directory_handle;
    Unpacking unpacking(lib, a, limits);
    bool regular_seen = false;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = lib.archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            report.error = library_error(a);
            // A format the library took up and then failed on is a damaged
            // archive, even at its first member.
            return drop_members(report, directory_handle.fd(),
                                lib.archive_format(a) == 0 ? UnpackReport::NOT_AN_ARCHIVE
                                                           : UnpackReport::DAMAGED);
        }
        const char* raw_name = lib.archive_entry_pathname(entry);
        const std::string path = raw_name ? raw_name : "";
        const auto type = lib.archive_entry_filetype(entry);
        const bool directory_entry = type == AE_IFDIR;
        regular_seen = regular_seen || !directory_entry;
        std::string refusal;
        std::string name;
        if (directory_entry) {
            // Nothing to write: it is passed over as a refused member is,
            // quietly.
        } else if (type != AE_IFREG || lib.archive_entry_hardlink(entry) != nullptr) {
            refusal = quoted(path) + " is " +
                      (type == AE_IFLNK   ? "a symbolic link"
                       : type == AE_IFREG ? "a hard link"
                                          : "not a regular file") +
                      ": not unpacked";
        } else {
            name = member_base_name(path, refusal);
            if (!name.empty() && lib.archive_entry_size_is_set(entry) &&
                static_cast<std::uint64_t>(lib.archive_entry_size(entry)) > limits.member) {
                refusal = quoted(path) + " is larger than " + unpack_size_text(limits.member) +
                          ": not unpacked";
                name.clear();
            }
        }
        if (!name.empty() && !directory_handle.is_open()) {
            std::string error;
            directory_path = directory(error);
            int fd = directory_path.empty()
                         ? -1
                         : ::open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                report.outcome = UnpackReport::NO_DIRECTORY;
                report.error =
                    directory_path.empty() ? error : directory_path + ": " + std::strerror(errno);
                return report;
            }
            directory_handle = FileHandle(fd);
        }
        Unpacking::Copy copied = name.empty()
                                     ? unpacking.pass_over(refusal)
                                     : unpacking.copy(directory_handle.fd(), name, path, refusal);
        if (copied == Unpacking::DAMAGED) {
            report.error = refusal;
            return drop_members(report, directory_handle.fd(), UnpackReport::DAMAGED);
        }
        if (directory_entry && copied == Unpacking::REFUSED) continue;
        // A member refused for its own reason is named so first.
        if (copied != Unpacking::COPIED && !refusal.empty())
            report.refused.push_back("member " + refusal);
        if (copied == Unpacking::TOO_MUCH) {
            report.refused.push_back((refusal.empty()
                                          ? "member " + quoted(path) + " and the members after it"
                                          : "the members after " + quoted(path)) +
                                     " are not unpacked: the archive unpacks to more than " +
                                     unpack_size_text(limits.archive) + " in all");
            break;
        }
        if (copied != Unpacking::COPIED) continue;
        if (name != path) report.flattened.push_back(quoted(path) + " unpacked as " + name);
        report.members.push_back({name, directory_path + "/" + name});
    }
    report.outcome = UnpackReport::UNPACKED;
    if (!regular_seen) {
        report.outcome = UnpackReport::EMPTY;
        // A ZIP file reads from the directory of members at its end: when
        // that is damaged, the members before it are not seen at all.
        if (starts_as_zip_member(archive_path)) {
            report.outcome = UnpackReport::DAMAGED;
            report.error = "its central directory lists no member, yet a member's header starts it";
        }
    }
    return report;
}

UnpackReport unpack_archive(const std::string& archive_path, const std::string& directory,
                            const UnpackLimits& limits) {
    return unpack_archive(
        archive_path, [&](std::string&) { return directory; }, limits);
}

bool archive_like_content(std::string_view start) {
    using namespace std::string_view_literals;
    for (std::string_view magic : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "Rar!\x1a\x07"sv,
                                   "7z\xbc\xaf\x27\x1c"sv, "\x60\xea"sv, "\x1f\x8b"sv, "BZh"sv,
                                   "\xfd"
                                   "7zXZ\x00"sv})
        if (start.starts_with(magic)) return true;
    // LHA: "-lh5-" after the header's size and sum; ARC: ^Z and a method.
    if (start.size() >= 7 && start.substr(2, 2) == "-l" && start[6] == '-') return true;
    if (start.size() >= 2 && start[0] == '\x1a' && start[1] >= 1 && start[1] <= 20) return true;
    return start.size() >= 262 && start.substr(257, 5) == "ustar";
}
