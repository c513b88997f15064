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
