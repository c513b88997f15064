#include "compiler/archive_reader.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Writes a ZIP archive with the archive library, members named as given.
void write_zip(const std::string& path, const std::vector<Member>& members) {
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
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
        "\"../x\" leads out of the archive with \"..\": not unpacked",
        "\"sub/../../y\" leads out of the archive with \"..\": not unpacked",
        "\"" + outside + "/abs\" has an absolute path: not unpacked",
        "\"link\" is a symbolic link: not unpacked",
        "a second member named NODEDIFF.010: not unpacked",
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

} // namespace
