// SPDX-License-Identifier: MIT
#include "compiler/index_writer.h"
#include "compiler/signal_cleanup.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "nodelist/index_format.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

// The names in dir that an interrupted write would leave.
std::vector<std::string> temporaries_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        for (const char* prefix : {".VIZIR.IDX.", ".VIZIR.ZON."})
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(entry.path().filename().string());
    return found;
}

// A list of nets and nodes of the given size, so that writing its index takes a while.
std::string list_of(int entries) {
    std::string text = "Zone,1,Z\r\n";
    for (int i = 0; i < entries; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
        // a literal + std::string.
        if (i % 1000 == 0)
            text.append("Host,").append(std::to_string(1 + i / 1000)).append(",H\r\n");
        text.append(",").append(std::to_string(1 + (i * 7919LL) % 1000));
        text.append(",Node_Name,Place,Sysop,1,300\r\n");
    }
    return text;
}

// Starts the built qvindex on the list in dir; the child first applies
// before_exec. Returns its pid.
template <typename BeforeExec>
pid_t start_qvindex(const std::string& list, BeforeExec before_exec) {
    pid_t pid = ::fork();
    if (pid == 0) {
        before_exec();
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(s, SIG_DFL);
        std::string program = std::string(QV_BINARY_DIR) + "/qvindex";
        ::execl(program.c_str(), program.c_str(), "-q", list.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class Interrupted : public ::testing::Test {
  protected:
    TempDir dir;
};

// A file size limit stops the write in the middle with SIGXFSZ: every time,
// at the same place.
TEST_F(Interrupted, ASignalWhileWritingLeavesNoTemporaryFile) {
    write_file(dir.file("NODELIST.001"), list_of(2000));
    pid_t pid = start_qvindex(dir.file("NODELIST.001"), [] {
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir.file(INDEX_FILE_NAME)));
}

// The break and hang-up signals, sent the moment the temporary file appears:
// the run ends by the signal with nothing left behind, or (when it was faster)
// with its whole index; an index already there stays whole either way.
TEST_F(Interrupted, BreakTermAndHangUpLeaveTheOldIndexOrTheNewOne) {
    const int entries = 200000;
    write_file(dir.file("NODELIST.001"), list_of(entries));
    const std::uintmax_t whole = first_record_offset_for(1) + INDEX_RECORD_SIZE * (entries + 201);
    int interrupted = 0;
    for (int round = 0; round < 2; ++round)
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
            pid_t pid = start_qvindex(dir.file("NODELIST.001"), [] {});
            alignas(inotify_event) char events[4096];
            ASSERT_GT(::read(watch, events, sizeof events), 0); // the temporary file is there
            ::kill(pid, s);
            int status = wait_for(pid);
            ::close(watch);
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), s);
                ++interrupted;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
            EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{}) << strsignal(s);
            if (std::filesystem::exists(dir.file(INDEX_FILE_NAME))) {
                EXPECT_EQ(std::filesystem::file_size(dir.file(INDEX_FILE_NAME)), whole);
            }
        }
    if (interrupted == 0) std::printf("note: every run finished before its signal came\n");
}

// A file size limit with SIGXFSZ ignored, so that the writes fail: a list
// of a few entries fails at the index, one of more than EntryRuns keeps in
// memory at the entries put aside first. Either way the run says where, and
// nothing is left behind.
TEST_F(Interrupted, AWriteThatFailsIsReportedAndLeavesNothing) {
    char canonical[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), canonical), nullptr);
    const std::string where = canonical;
    struct Case {
        int entries;
        rlim_t limit;
        std::string said;
    } cases[] = {
        {2000, 4096, "qvindex: cannot write " + where + "/VIZIR.IDX: File too large\n"},
        {static_cast<int>(EntryRuns::MEMORY_ENTRIES) + 100000, rlim_t{4} << 20,
         "qvindex: cannot write a temporary file in " + where +
             ": File too large, index not written\n"},
    };
    for (const Case& c : cases) {
        write_file(dir.file("NODELIST.001"), list_of(c.entries));
        const std::string messages = dir.file("messages");
        pid_t pid = ::fork();
        if (pid == 0) {
            rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            std::FILE* err = std::freopen(messages.c_str(), "w", stderr);
            (void)err;
            const std::string program = std::string(QV_BINARY_DIR) + "/qvindex";
            const std::string list = dir.file("NODELIST.001");
            ::execl(program.c_str(), program.c_str(), "-q", list.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const int status = wait_for(pid);
        std::ifstream in(messages);
        const std::string said((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(dir.file(INDEX_FILE_NAME)));
        std::filesystem::remove(messages);
    }
}

TEST_F(Interrupted, StaleTemporariesOfEarlierRunsGo) {
    write_file(dir.file("NODELIST.001"), "Zone,1,Z\r\n");
    auto make = [&](const std::string& name, long age) {
        write_file(dir.file(name), "partial");
        utimbuf times{};
        times.actime = times.modtime = std::time(nullptr) - age;
        ::utime(dir.file(name).c_str(), &times);
    };
    make(".VIZIR.IDX.a1B2c3", 2 * STALE_TEMPORARY_SECONDS); // an interrupted run's
    make(".VIZIR.IDX.Zz9Yy8", 10);                          // a run still writing
    make(".VIZIR.IDX.abc", 2 * STALE_TEMPORARY_SECONDS);    // not the pattern
    make(".VIZIR.IDX.ab_c12", 2 * STALE_TEMPORARY_SECONDS);
    make(".VIZIR.ZON.q1W2e3", 2 * STALE_TEMPORARY_SECONDS); // its zone directory's
    make(".VIZIR.ZON.r4T5y6", 10);
    std::filesystem::create_directory(dir.file(".VIZIR.IDX.dir123"));
    std::vector<IndexSource> files = {{"NODELIST.001", {}}};
    CompiledEntry entry{};
    entry.key = pack_address(1, 1, 0, 0);
    entry.file_number = 1;
    std::string error;
    ASSERT_TRUE(write_index_file(dir.path(), files, {&entry, 1}, error)) << error;
    std::vector<std::string> left = temporaries_in(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".VIZIR.IDX.Zz9Yy8", ".VIZIR.IDX.ab_c12", ".VIZIR.IDX.abc",
                                        ".VIZIR.IDX.dir123", ".VIZIR.ZON.r4T5y6"}));
}

// The runs taken block by block, most of them through the temporary file,
// merge into the order of sort_entries: stable, without repeated bosses, for
// nets listed once, nets in several places (a pointlist's), a net cut by
// every block, and Point24 boss lines marked only once their file has ended.
TEST(EntryRuns, MergeAsSortEntriesSortsWhateverTheBlocks) {
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (std::uint32_t nets : {1u, 40u, 3000u}) {
        std::vector<CompiledEntry> entries;
        for (int r = 0; r < 400; ++r) {
            const auto net = static_cast<std::uint16_t>(next() % nets);
            const auto file = static_cast<std::uint8_t>(1 + (entries.size() > 30000));
            for (int i = 0, n = 1 + static_cast<int>(next() % 200); i < n; ++i) {
                CompiledEntry e{};
                e.key = pack_address(1 + net % 3, net, static_cast<std::uint16_t>(next() % 60),
                                     static_cast<std::uint16_t>(next() % 3 == 0 ? next() % 4 : 0));
                e.line_offset = static_cast<std::uint32_t>(entries.size());
                e.file_number = file;
                entries.push_back(e);
            }
        }
        TempDir dir;
        EntryRuns runs(dir.path(), 1000);
        runs.set_point_lines(2);
        EntryStore store;
        std::string error;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            store.push_back(entries[i]);
            if (i % 777 == 0) {
                ASSERT_TRUE(runs.take(store, false, error)) << error;
            }
            if (i + 1 == entries.size() || entries[i + 1].file_number != entries[i].file_number) {
                ASSERT_TRUE(runs.take(store, true, error)) << error;
            }
        }
        EXPECT_TRUE(store.empty());
        std::vector<std::uint32_t> merged;
        ASSERT_TRUE(runs.merge(
            [&](std::span<const CompiledEntry> piece) {
                for (const CompiledEntry& e : piece) merged.push_back(e.line_offset);
            },
            error))
            << error;

        EntryStore whole;
        for (CompiledEntry e : entries) {
            e.boss_context = e.file_number == 2 && (e.key & 0xFFFF) == 0;
            whole.push_back(e);
        }
        std::vector<std::uint32_t> expected;
        sort_entries(whole).for_each(
            [&](const CompiledEntry& e) { expected.push_back(e.line_offset); });
        EXPECT_EQ(merged, expected) << nets << " nets";
        EXPECT_LT(merged.size(), entries.size()) << "some boss lines go";
    }
}

} // namespace
