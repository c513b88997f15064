// SPDX-License-Identifier: MIT
#include "compiler/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "compiler/atomic_file.h"
#include "compiler/private_dir.h"
#include "compiler/signal_cleanup.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

struct Member {
    Member(std::string path, std::string data, unsigned type = AE_IFREG,
           std::string link_target = {})
        : path(std::move(path)), data(std::move(data)), type(type),
          link_target(std::move(link_target)) {}
    std::string path;
    std::string data;
    unsigned type;
    std::string link_target; // for a symbolic link
};

// Writes an archive with the archive library, members named as given: ZIP,
// or a tar packed with a filter such as bzip2.
void write_archive(const std::string& path, const std::vector<Member>& members,
                   int format = ARCHIVE_FORMAT_ZIP, int filter = ARCHIVE_FILTER_NONE) {
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format(a, format), ARCHIVE_OK);
    ASSERT_EQ(archive_write_add_filter(a, filter), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const Member& m : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.path.c_str());
        archive_entry_set_filetype(entry, m.type);
        archive_entry_set_perm(entry, 0644);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(entry, m.link_target.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (!m.data.empty()) {
            ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()),
                      static_cast<la_ssize_t>(m.data.size()));
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

void write_zip(const std::string& path, const std::vector<Member>& members) {
    write_archive(path, members);
}

void write_tar_bz2(const std::string& path, const std::vector<Member>& members) {
    write_archive(path, members, ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_BZIP2);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Archives : public ::testing::Test {
  protected:
    void SetUp() override {
        into = dir.file("into");
        ASSERT_EQ(::mkdir(into.c_str(), 0700), 0);
    }
    TempDir dir;
    std::string into;
};

TEST_F(Archives, UnpacksRegularMembersUnderTheirBaseNames) {
    write_zip(dir.file("NODEDIFF.Z10"), {{"NODEDIFF.010", ";A diff\r\nC1\r\n"},
                                         {"lists/", "", AE_IFDIR},
                                         {"lists/NODELIST.003", "Zone,1,Z\r\n"}});
    UnpackReport report = unpack_archive(dir.file("NODEDIFF.Z10"), into);
    ASSERT_EQ(report.outcome, UnpackReport::UNPACKED) << report.error;
    ASSERT_EQ(report.members.size(), 2u);
    EXPECT_EQ(report.members[0].name, "NODEDIFF.010");
    EXPECT_EQ(read_text(report.members[1].path), "Zone,1,Z\r\n");
    EXPECT_EQ(report.flattened,
              std::vector<std::string>{"\"lists/NODELIST.003\" unpacked as NODELIST.003"});
    EXPECT_TRUE(report.refused.empty());
    EXPECT_EQ(names_in(into), (std::vector<std::string>{"NODEDIFF.010", "NODELIST.003"}));
}

// Nothing of an archive lands outside the directory it is unpacked into.
TEST_F(Archives, RefusesPathsOutOfTheDirectoryAndLinks) {
    const std::string outside = dir.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    write_zip(dir.file("evil.zip"), {{"../x", "climb"},
                                     {"sub/../../y", "climb"},
                                     {outside + "/abs", "absolute"},
                                     {"link", "", AE_IFLNK, outside + "/target"},
                                     {"NODEDIFF.010", "good"},
                                     {"again/NODEDIFF.010", "second"}});
    UnpackReport report = unpack_archive(dir.file("evil.zip"), into);
    ASSERT_EQ(report.outcome, UnpackReport::UNPACKED) << report.error;
    ASSERT_EQ(report.members.size(), 1u);
    EXPECT_EQ(read_text(report.members[0].path), "good");
    EXPECT_EQ(names_in(into), std::vector<std::string>{"NODEDIFF.010"});
    EXPECT_TRUE(names_in(outside).empty());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"evil.zip", "into", "outside"}));
    const std::vector<std::string> expected = {
        "member \"../x\" leads out of the archive with \"..\": not unpacked",
        "member \"sub/../../y\" leads out of the archive with \"..\": not unpacked",
        "member \"" + outside + "/abs\" has an absolute path: not unpacked",
        "member \"link\" is a symbolic link: not unpacked",
        "member \"again/NODEDIFF.010\" has the name of a member before it: not unpacked",
    };
    EXPECT_EQ(report.refused, expected);
}

TEST_F(Archives, DamagedAndForeignFiles) {
    // Data that does not pack, so that its bytes stand in the archive as they are.
    std::string data(5000, '\0');
    std::uint32_t seed = 7;
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    write_zip(dir.file("good.zip"), {{"NODEDIFF.010", "first member"}, {"NODEDIFF.017", data}});
    std::string bytes = read_text(dir.file("good.zip"));
    // A flipped byte in the packed data fails the member's check.
    std::string damaged = bytes;
    const std::size_t inside = bytes.find(data.substr(2000, 16));
    ASSERT_NE(inside, std::string::npos);
    damaged[inside] = static_cast<char>(damaged[inside] ^ 0x55);
    write_file(dir.file("damaged.zip"), damaged);
    write_file(dir.file("cut.zip"), bytes.substr(0, bytes.size() / 2));
    write_file(dir.file("NODELIST.001"), ";A list\r\nZone,1,Z\r\n");
    struct Case {
        const char* name;
        UnpackReport::Outcome outcome;
    };
    for (const Case& c :
         {Case{"damaged.zip", UnpackReport::DAMAGED}, Case{"cut.zip", UnpackReport::DAMAGED},
          Case{"NODELIST.001", UnpackReport::NOT_AN_ARCHIVE}}) {
        UnpackReport report = unpack_archive(dir.file(c.name), into);
        EXPECT_EQ(report.outcome, c.outcome) << c.name << ": " << report.error;
        EXPECT_FALSE(report.error.empty()) << c.name;
        EXPECT_TRUE(report.members.empty()) << c.name;
        EXPECT_TRUE(names_in(into).empty()) << c.name;
    }
}

constexpr std::size_t KiB = 1024;

// Small limits stand for the program's, so that the cases stay small.
constexpr UnpackLimits SMALL_LIMITS{.member = 64 * KiB, .archive = 256 * KiB};

std::vector<std::string> member_names(const UnpackReport& report) {
    std::vector<std::string> names;
    for (const UnpackedMember& member : report.members) names.push_back(member.name);
    return names;
}

// A ZIP file whose member says in both its headers that it unpacks to
// claimed bytes, whatever its data gives.
std::string with_claimed_size(std::string zip, std::uint32_t claimed) {
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
        const std::size_t header = zip.find(signature);
        EXPECT_NE(header, std::string::npos);
        const std::size_t field = header + (signature[2] == '\x03' ? 22 : 24);
        for (int i = 0; i < 4; ++i) zip[field + i] = static_cast<char>(claimed >> (8 * i));
    }
    return zip;
}

// A member is refused as soon as it passes its limit, by its header or while
// it is unpacked; an archive is read no further once all it unpacked passes
// its own. Nothing refused stays on the disk.
TEST_F(Archives, LimitsOfAMemberAndOfAnArchive) {
    const std::string at_limit(64 * KiB, 'a');
    const std::string past_limit(64 * KiB + 1, 'b');
    const std::string zeros(1024 * KiB, '\0');
    write_zip(dir.file("lying.zip"), {{"ZEROS.BIN", zeros}, {"NODEDIFF.010", "after"}});
    write_file(dir.file("lying.zip"), with_claimed_size(read_text(dir.file("lying.zip")), 100));
    struct Case {
        const char* what;
        std::function<void(const std::string&)> write;
        std::vector<std::string> members;
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"at and past the member limit",
         [&](const std::string& path) {
             write_zip(path, {{"AT.BIN", at_limit}, {"PAST.BIN", past_limit}, {"C.TXT", "c"}});
         },
         {"AT.BIN", "C.TXT"},
         {"member \"PAST.BIN\" is larger than 64 KiB: not unpacked"}},
        {"a header that claims less than the data gives",
         [&](const std::string& path) { std::filesystem::copy_file(dir.file("lying.zip"), path); },
         {"NODEDIFF.010"},
         {"member \"ZEROS.BIN\" is larger than 64 KiB: not unpacked"}},
        {"members within the limit, past the archive's in all",
         [&](const std::string& path) {
             std::vector<Member> members;
             for (char c = 'A'; c <= 'F'; ++c)
                 members.push_back({std::string(1, c) + ".BIN", std::string(60 * KiB, c)});
             write_tar_bz2(path, members);
         },
         {"A.BIN", "B.BIN", "C.BIN", "D.BIN"},
         {"member \"E.BIN\" and the members after it are not unpacked: the archive unpacks "
          "to more than 256 KiB in all"}},
        // In a packed tar the library can step over a member only by
        // unpacking it: a refused member counts as well.
        {"a refused member of a packed tar counts",
         [&](const std::string& path) {
             write_tar_bz2(path, {{"../ZEROS.BIN", zeros}, {"NODEDIFF.010", "after"}});
         },
         {},
         {"member \"../ZEROS.BIN\" leads out of the archive with \"..\": not unpacked",
          "the members after \"../ZEROS.BIN\" are not unpacked: the archive unpacks to more "
          "than 256 KiB in all"}},
        // A ZIP member is stepped over by its packed size.
        {"a refused member of a ZIP file does not",
         [&](const std::string& path) {
             write_zip(path, {{"../ZEROS.BIN", zeros}, {"NODEDIFF.010", "after"}});
         },
         {"NODEDIFF.010"},
         {"member \"../ZEROS.BIN\" leads out of the archive with \"..\": not unpacked"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("case" + std::to_string(++number));
        const std::string target = dir.file("into" + std::to_string(number));
        ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
        c.write(path);
        UnpackReport report = unpack_archive(path, target, SMALL_LIMITS);
        ASSERT_EQ(report.outcome, UnpackReport::UNPACKED) << c.what << ": " << report.error;
        EXPECT_EQ(member_names(report), c.members) << c.what;
        EXPECT_EQ(report.refused, c.refused) << c.what;
        std::vector<std::string> expected = c.members;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(target), expected) << c.what;
        for (const UnpackedMember& member : report.members)
            EXPECT_LE(std::filesystem::file_size(member.path), SMALL_LIMITS.member) << c.what;
    }
    // The program's own limits.
    EXPECT_EQ(UnpackLimits{}.member, 128u << 20);
    EXPECT_EQ(UnpackLimits{}.archive, 512u << 20);
    EXPECT_EQ(unpack_size_text(UnpackLimits{}.member), "128 MiB");
}

// An archive that holds nothing, or whose list of members is damaged, is
// no success; a file that is no archive is told apart from both.
TEST_F(Archives, EmptyAndDamagedDirectories) {
    write_zip(dir.file("good.zip"), {{"NODEDIFF.010", ";A diff\r\nC1\r\n"}});
    const std::string good = read_text(dir.file("good.zip"));
    std::string no_directory = good;
    no_directory.replace(good.find("PK\x01\x02"), 4, "XXXX");
    std::string bad_offset = good;
    const std::size_t entry = good.find("PK\x01\x02");
    bad_offset.replace(entry + 42, 4, std::string("\x10\x00\x00\x00", 4));
    write_file(dir.file("no-directory.zip"), no_directory);
    write_file(dir.file("bad-offset.zip"), bad_offset);
    write_file(dir.file("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    write_archive(dir.file("dirs.tar"), {{"lists/", "", AE_IFDIR}}, ARCHIVE_FORMAT_TAR_USTAR);
    write_file(dir.file("zero-bytes"), "");
    write_file(dir.file("one-word.txt"), "hello\n");
    write_file(dir.file("README.TXT"), "This archive holds the weekly nodediff.\r\n");
    struct Case {
        const char* name;
        UnpackReport::Outcome outcome;
        const char* error; // part of it
    };
    for (const Case& c : {
             Case{"no-directory.zip", UnpackReport::DAMAGED, "central directory"},
             Case{"bad-offset.zip", UnpackReport::DAMAGED, "Damaged"},
             Case{"empty.zip", UnpackReport::EMPTY, ""},
             Case{"dirs.tar", UnpackReport::EMPTY, ""},
             Case{"zero-bytes", UnpackReport::NOT_AN_ARCHIVE, ""},
             Case{"one-word.txt", UnpackReport::NOT_AN_ARCHIVE, ""},
             Case{"README.TXT", UnpackReport::NOT_AN_ARCHIVE, ""},
         }) {
        UnpackReport report = unpack_archive(dir.file(c.name), into);
        EXPECT_EQ(report.outcome, c.outcome) << c.name << ": " << report.error;
        EXPECT_NE(report.error.find(c.error), std::string::npos) << c.name << ": " << report.error;
        EXPECT_TRUE(report.members.empty()) << c.name;
        EXPECT_TRUE(names_in(into).empty()) << c.name;
    }
}

// The directory is asked for when the first member is to be written, not
// before: a file that is no archive, or one whose members are all refused,
// needs none; one that cannot be made is said with its reason.
TEST_F(Archives, TheDirectoryIsMadeOnlyForAMember) {
    write_file(dir.file("README.TXT"), "no archive\r\n");
    write_zip(dir.file("refused.zip"), {{"../x", "climb"}, {"link", "", AE_IFLNK, "/etc"}});
    write_zip(dir.file("good.zip"), {{"NODEDIFF.010", "diff"}, {"NODEDIFF.017", "diff"}});
    int calls = 0;
    auto counted = [&](std::string&) {
        ++calls;
        return into;
    };
    struct Case {
        const char* name;
        UnpackReport::Outcome outcome;
        int calls;
    };
    for (const Case& c : {Case{"README.TXT", UnpackReport::NOT_AN_ARCHIVE, 0},
                          Case{"refused.zip", UnpackReport::UNPACKED, 0},
                          Case{"good.zip", UnpackReport::UNPACKED, 1}}) {
        calls = 0;
        UnpackReport report = unpack_archive(dir.file(c.name), counted);
        EXPECT_EQ(report.outcome, c.outcome) << c.name << ": " << report.error;
        EXPECT_EQ(calls, c.calls) << c.name;
    }
    std::filesystem::remove_all(into);
    UnpackReport report = unpack_archive(dir.file("good.zip"), [](std::string& error) {
        error = "/full: No space left on device";
        return std::string();
    });
    EXPECT_EQ(report.outcome, UnpackReport::NO_DIRECTORY);
    EXPECT_EQ(report.error, "/full: No space left on device");
    EXPECT_TRUE(report.members.empty());
}

TEST(ArchiveNames, LookLikeArchives) {
    for (const char* name : {"NODEDIFF.Z10", "nodediff.a03", "NODELIST.zip", "X.LZH", "x.7z"})
        EXPECT_TRUE(archive_like_name(name)) << name;
    for (const char* name : {"NODEDIFF.010", "NODELIST", "README.TXT", "X.Z1", "X.ZZ1"})
        EXPECT_FALSE(archive_like_name(name)) << name;
}

// An interrupted run takes its private directory and temporary file with it
// and still ends by the signal.
TEST(RemoveOnSignal, TermRemovesTheRegisteredPaths) {
    TempDir dir;
    const std::string tree = dir.file("tree");
    const std::string file = dir.file("half-written");
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((tree + "/1").c_str(), 0700), 0);
        write_file(tree + "/1/NODEDIFF.010", "x");
        write_file(tree + "/top", "x");
        write_file(file, "x");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RemoveOnSignal a(tree, true), b(file, false);
            ::raise(number);
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
        EXPECT_FALSE(std::filesystem::exists(tree)) << number;
        EXPECT_FALSE(std::filesystem::exists(file)) << number;
    }
    // A handler that was there before still gets the signal afterwards.
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction before {};
        before.sa_handler = [](int) { ::_exit(42); };
        ::sigaction(SIGTERM, &before, nullptr);
        RemoveOnSignal guard(tree, true);
        ::raise(SIGTERM);
        ::_exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
    EXPECT_FALSE(std::filesystem::exists(tree));

    // Once the guard is gone, the signal's own disposition is back.
    struct sigaction now {};
    { RemoveOnSignal guard(file, false); }
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Sets a path's times to seconds ago.
void age(const std::string& path, std::time_t seconds) {
    const std::time_t then = std::time(nullptr) - seconds;
    struct utimbuf times {
        then, then
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// What runs killed outright leave behind goes once it is an hour old; what a
// live run may still use, and what is not of this program, stays.
TEST(Leftovers, StalePrivateDirectoriesGo) {
    TempDir dir;
    const std::string stale = dir.file("qvindex-Ab12Cd");
    const std::string fresh = dir.file("qvindex-Xy34Zw");
    const std::string other = dir.file("qvindex-keep-me");
    const std::string file = dir.file("qvindex-FiLe01");
    for (const std::string& d : {stale, fresh, other}) {
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((d + "/1").c_str(), 0700), 0);
        write_file(d + "/1/NODEDIFF.010", "x");
    }
    write_file(file, "x");
    ASSERT_EQ(::symlink(other.c_str(), dir.file("qvindex-Link01").c_str()), 0);
    for (const std::string& path : {stale, other, file}) age(path, 2 * 3600);
    age(fresh, 3000);
    remove_stale_private_directories(dir.path());
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"qvindex-FiLe01", "qvindex-Link01", "qvindex-Xy34Zw",
                                        "qvindex-keep-me"}));
    EXPECT_TRUE(std::filesystem::exists(other + "/1/NODEDIFF.010"));
}

TEST(Leftovers, StaleTemporaryListsGo) {
    struct Case {
        const char* name;
        bool temporary;
    };
    for (const Case& c : {Case{".NODELIST.003.aB3xYz", true}, Case{".nodelist.362.000000", true},
                          Case{".BOSS.PNT.Qw12Er", true}, Case{".NODELIST.003.aB3xY", false},
                          Case{".NODELIST.003.aB3x-z", false}, Case{"NODELIST.003.aB3xYz", false},
                          Case{".VIZIR.IDX.aB3xYz", false}, Case{".profile.aB3xYz", false},
                          Case{".NODELIST.03.aB3xYz", false}, Case{"..003.aB3xYz", false}})
        EXPECT_EQ(is_list_temporary_name(c.name), c.temporary) << c.name;

    TempDir dir;
    for (const char* name :
         {".NODELIST.003.aB3xYz", ".NODELIST.010.Fresh1", ".profile.aB3xYz", "NODELIST.003"}) {
        write_file(dir.file(name), "x");
        if (std::strcmp(name, ".NODELIST.010.Fresh1") != 0) age(dir.file(name), 2 * 3600);
    }
    remove_stale_list_temporaries(dir.path());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".NODELIST.010.Fresh1",
                                                              ".profile.aB3xYz", "NODELIST.003"}));
    // Every write of a list ages the others out first.
    age(dir.file(".NODELIST.010.Fresh1"), 2 * 3600);
    std::string error;
    ASSERT_TRUE(write_file_atomically(dir.file("NODELIST.017"), "list", error)) << error;
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".profile.aB3xYz", "NODELIST.003", "NODELIST.017"}));
}

// The private directory is made on first use, for its owner alone, and goes
// with everything in it; where it cannot be made, the reason says where and why.
TEST(Leftovers, PrivateDirectoryOnFirstUse) {
    TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    std::string made;
    {
        PrivateDirectory directory;
        EXPECT_TRUE(names_in(dir.path()).empty());
        std::string error;
        made = directory.path(error);
        ASSERT_FALSE(made.empty()) << error;
        EXPECT_EQ(directory.path(error), made);
        EXPECT_TRUE(is_private_directory_name(base_name(made))) << made;
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        write_file(made + "/x", "x");
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
    // A directory where no user may make one: the system's own reason.
    ASSERT_NE(::mkdir("/proc/qvindex-probe", 0700), 0);
    const std::string reason = std::string("/proc: ") + std::strerror(errno);
    ::setenv("TMPDIR", "/proc", 1);
    {
        PrivateDirectory directory;
        std::string error;
        EXPECT_TRUE(directory.path(error).empty());
        EXPECT_EQ(error, reason);
        EXPECT_TRUE(directory.path(error).empty());
        EXPECT_EQ(error, reason);
    }
    if (saved)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
