// SPDX-License-Identifier: MIT
// A small file written whole or not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/whole_file.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class WholeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvnode-whole-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir, error);
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
    fs::path dir;
};

TEST_F(WholeFile, ReplacesTheOldFileWithTheNewBytes) {
    const fs::path target = dir / "handoff";
    std::ofstream(target) << "an older and longer content";
    const unsigned char bytes[8] = {2, 0, 0x9C, 0x13, 42, 0, 6, 0};
    ASSERT_EQ(write_whole_file(target.string(), bytes, sizeof bytes), 0);
    EXPECT_EQ(read_text(target), std::string(reinterpret_cast<const char*>(bytes), 8));
    EXPECT_EQ(entries(), 1u) << "no temporary file left";

    const mode_t mask = ::umask(022);
    fs::remove(target);
    ASSERT_EQ(write_whole_file(target.string(), bytes, sizeof bytes), 0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "as a newly created file";
}

TEST_F(WholeFile, FailureLeavesNothingBehind) {
    std::ofstream(dir / "plain") << "x";
    fs::create_directory(dir / "taken");
    std::ofstream(dir / "taken" / "inside") << "kept";
    struct Case {
        fs::path target;
        int error;
    };
    const Case cases[] = {
        {dir / "missing" / "handoff", ENOENT},
        {dir / "plain" / "handoff", ENOTDIR},
        {dir / "taken", EISDIR}, // the rename fails after the bytes were written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        EXPECT_EQ(write_whole_file(c.target.string(), "12345678", 8), c.error);
        EXPECT_EQ(entries(), 2u) << "no temporary file left";
    }
    EXPECT_EQ(read_text(dir / "taken" / "inside"), "kept");
}

} // namespace
