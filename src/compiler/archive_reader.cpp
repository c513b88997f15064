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

// A member larger than this cannot be a list the index can point into.
constexpr std::uint64_t MAX_MEMBER_SIZE = UINT32_MAX;

// The archive library is loaded on the first archive, not at start-up: it
// brings a dozen libraries of its own, whose loading cost every run, a plain
// compile too, a few milliseconds. Each function keeps the type of its
// declaration in the library's header.
#define QV_ARCHIVE_FUNCTIONS(F)                                                                    \
    F(archive_read_new)                                                                            \
    F(archive_read_free)                                                                           \
    F(archive_read_support_filter_all)                                                             \
    F(archive_read_support_format_all)                                                             \
    F(archive_read_open_filename)                                                                  \
    F(archive_read_next_header)                                                                    \
    F(archive_read_data)                                                                           \
    F(archive_error_string)                                                                        \
    F(archive_entry_pathname)                                                                      \
    F(archive_entry_filetype)                                                                      \
    F(archive_entry_hardlink)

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

// The member's name without its directories, or an empty name with the
// reason it is refused.
std::string member_base_name(const std::string& path, std::string& refusal) {
    if (path.empty()) {
        refusal = "a member without a name";
        return {};
    }
    if (path.front() == '/' || path.front() == '\\') {
        refusal = "\"" + path + "\" has an absolute path: not unpacked";
        return {};
    }
    std::size_t start = 0;
    std::string base;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            refusal = "\"" + path + "\" leads out of the archive with \"..\": not unpacked";
            return {};
        }
        if (!part.empty() && part != ".") base = part;
        start = end + 1;
    }
    if (base.empty()) refusal = "\"" + path + "\" names no file";
    return base;
}

// Copies the current member's data into a new file; false with a reason.
// damaged: the fault was the archive's, not the disk's.
bool unpack_member(const ArchiveLibrary& lib, archive* a, int directory_fd, const std::string& name,
                   std::string& error, bool& damaged) {
    damaged = false;
    int fd = ::openat(directory_fd, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno == EEXIST ? "a second member named " + name + ": not unpacked"
                                : name + ": " + std::strerror(errno);
        return false;
    }
    FileHandle handle(fd);
    std::uint64_t total = 0;
    char buffer[65536];
    for (;;) {
        la_ssize_t got = lib.archive_read_data(a, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            error = library_error(a);
            damaged = true;
        } else if ((total += static_cast<std::uint64_t>(got)) > MAX_MEMBER_SIZE) {
            error = name + " is larger than 4 GiB: not unpacked";
        } else if (!write_all(fd, buffer, static_cast<std::size_t>(got))) {
            error = name + ": " + std::strerror(errno);
        } else {
            continue;
        }
        ::unlinkat(directory_fd, name.c_str(), 0);
        return false;
    }
}

// A damaged archive gives nothing: what was unpacked of it goes again.
UnpackReport& drop_members(UnpackReport& report, int directory_fd, UnpackReport::Outcome outcome) {
    for (const UnpackedMember& member : report.members)
        ::unlinkat(directory_fd, member.name.c_str(), 0);
    report.members.clear();
    report.flattened.clear();
    report.outcome = outcome;
    return report;
}

} // namespace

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

UnpackReport unpack_archive(const std::string& archive_path, const std::string& directory) {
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
    lib.archive_read_support_filter_all(a);
    lib.archive_read_support_format_all(a);
    if (lib.archive_read_open_filename(a, archive_path.c_str(), 65536) != ARCHIVE_OK) {
        report.error = library_error(a);
        return report;
    }
    int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) {
        report.outcome = UnpackReport::DAMAGED;
        report.error = directory + ": " + std::strerror(errno);
        return report;
    }
    FileHandle directory_handle(directory_fd);
    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = lib.archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            report.error = library_error(a);
            return drop_members(report, directory_fd,
                                first ? UnpackReport::NOT_AN_ARCHIVE : UnpackReport::DAMAGED);
        }
        first = false;
        const char* raw_name = lib.archive_entry_pathname(entry);
        const std::string path = raw_name ? raw_name : "";
        const auto type = lib.archive_entry_filetype(entry);
        if (type == AE_IFDIR) continue;
        if (type != AE_IFREG || lib.archive_entry_hardlink(entry) != nullptr) {
            report.refused.push_back("\"" + path + "\" is " +
                                     (type == AE_IFLNK   ? "a symbolic link"
                                      : type == AE_IFREG ? "a hard link"
                                                         : "not a regular file") +
                                     ": not unpacked");
            continue;
        }
        std::string refusal;
        std::string name = member_base_name(path, refusal);
        if (name.empty()) {
            report.refused.push_back(refusal);
            continue;
        }
        std::string error;
        bool damaged = false;
        if (!unpack_member(lib, a, directory_fd, name, error, damaged)) {
            if (damaged) {
                report.error = error;
                return drop_members(report, directory_fd, UnpackReport::DAMAGED);
            }
            report.refused.push_back(error);
            continue;
        }
        if (name != path) report.flattened.push_back("\"" + path + "\" unpacked as " + name);
        report.members.push_back({name, directory + "/" + name});
    }
    report.outcome = UnpackReport::UNPACKED;
    return report;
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
