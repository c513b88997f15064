#include "compiler/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <unistd.h>

#include "compiler/atomic_file.h"
#include "platform/files.h"

namespace {

// A member larger than this cannot be a list the index can point into.
constexpr std::uint64_t MAX_MEMBER_SIZE = UINT32_MAX;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string library_error(archive* a) {
    const char* text = archive_error_string(a);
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
bool unpack_member(archive* a, int directory_fd, const std::string& name, std::string& error,
                   bool& damaged) {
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
        la_ssize_t got = archive_read_data(a, buffer, sizeof buffer);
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
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) {
        report.error = "out of memory";
        return report;
    }
    archive* a = reader.get();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_filename(a, archive_path.c_str(), 65536) != ARCHIVE_OK) {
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
        int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            report.error = library_error(a);
            return drop_members(report, directory_fd,
                                first ? UnpackReport::NOT_AN_ARCHIVE : UnpackReport::DAMAGED);
        }
        first = false;
        const char* raw_name = archive_entry_pathname(entry);
        const std::string path = raw_name ? raw_name : "";
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) continue;
        if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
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
        if (!unpack_member(a, directory_fd, name, error, damaged)) {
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
