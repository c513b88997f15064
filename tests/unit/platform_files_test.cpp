// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // A file that blocks the opening must fail the test, not hang it.
        ::alarm(30);
    }
    void TearDown() override {
        ::alarm(0);
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }
    std::string file(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

} // namespace

// Only regular files open; devices (endless like /dev/zero), FIFOs (which
// would block the opening without a writer), sockets and directories are
// refused at once, also behind a symbolic link.
TEST_F(Files, OnlyRegularFilesOpen) {
    {
        std::ofstream out(file("plain.cfg"));
        out << "NODELIST /x\n";
    }
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", file("zero-link"));
    std::filesystem::create_directory(file("directory"));
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", file("socket").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {file("plain.cfg"), true}, {file("PLAIN.CFG"), true}, // the case-blind fallback
        {"/dev/zero", false},      {"/dev/null", false},      {file("zero-link"), false},
        {file("fifo"), false},     {file("FIFO"), false},     {file("directory"), false},
        {file("socket"), false},   {file("none"), false},
    };
    for (const Case& c : cases) {
        FileHandle handle = open_read_only(c.path.c_str());
        EXPECT_EQ(handle.is_open(), c.opens) << c.path;
        if (handle.is_open()) {
            char bytes[8];
            EXPECT_EQ(handle.read(bytes, 8), 8u) << "the file reads: " << c.path;
        }
        std::FILE* stream = open_text_read_only(c.path.c_str());
        // The stream keeps the name as given: no case-blind fallback.
        EXPECT_EQ(stream != nullptr, c.opens && c.path != file("PLAIN.CFG")) << c.path;
        if (stream) std::fclose(stream);
    }
    ::close(sock);
}

// A path's true name is the library's weakly canonical path of it: links
// resolved for the part that exists, the rest added by its text, in normal
// form, without a trailing separator.
TEST_F(Files, TruenameResolvesTheExistingPartAndNormalisesTheRest) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "a" / "b");
    std::ofstream(dir_ / "a" / "file") << "x";
    fs::create_directory_symlink(dir_ / "a", dir_ / "link");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    const std::string d = dir_.string();
    char old_directory[4096];
    ASSERT_NE(::getcwd(old_directory, sizeof old_directory), nullptr);
    ASSERT_EQ(::chdir(d.c_str()), 0);
    for (const std::string& path : {d + "/a/b",
                                    d + "/a/b/",
                                    d + "//a///b",
                                    d + "/a/./b",
                                    d + "/a/b/..",
                                    d + "/link/b",
                                    d + "/link/../a",
                                    d + "/missing/x/../y",
                                    d + "/missing/../../a",
                                    d + "/a/file",
                                    d + "/a/file/..",
                                    d + "/a/file/x",
                                    d + "/dangling/x",
                                    d + "/a/b/../../..",
                                    std::string("/"),
                                    std::string("/.."),
                                    std::string("//"),
                                    std::string("a/b"),
                                    std::string("."),
                                    std::string(".."),
                                    std::string("missing/../a"),
                                    std::string("link/./b/"),
                                    std::string("new")}) {
        std::string want = fs::weakly_canonical(fs::absolute(path)).lexically_normal().string();
        while (want.size() > 1 && want.back() == '/') want.pop_back();
        char got[4096];
        ASSERT_TRUE(truename(path.c_str(), got, sizeof got)) << path;
        EXPECT_EQ(std::string(got), want) << path;
    }
    char small[8];
    EXPECT_FALSE(truename((d + "/a").c_str(), small, sizeof small));
    EXPECT_FALSE(truename("", small, sizeof small));
    ASSERT_EQ(::chdir(old_directory), 0);
}

// The words are the same whatever the time zone of the process: a compile in
// UTC and a reader in Berlin or New York see one stamp.
TEST(DosStamp, TakenInUtcWhateverTheTimeZone) {
    struct Case {
        std::time_t when;
        DosStamp expected;
    };
    const Case cases[] = {
        // 2026-12-21 08:15:42 UTC: 08:15, 42 s / 2; 46 years after 1980, December, 21.
        {1797840942, {(8 << 11) | (15 << 5) | 21, (46 << 9) | (12 << 5) | 21}},
        // 2026-03-01 23:30:00 UTC, already March 2 in Berlin.
        {1772407800, {(23 << 11) | (30 << 5), (46 << 9) | (3 << 5) | 1}},
        // Before 1980: the first stamp DOS has.
        {0, {0, (1 << 5) | 1}},
    };
    const char* saved = std::getenv("TZ");
    const std::string old_zone = saved ? saved : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const Case& c : cases) {
            DosStamp stamp = dos_stamp_of(c.when);
            EXPECT_EQ(stamp.time, c.expected.time) << zone << " " << c.when;
            EXPECT_EQ(stamp.date, c.expected.date) << zone << " " << c.when;
        }
    }
    if (saved)
        ::setenv("TZ", old_zone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
