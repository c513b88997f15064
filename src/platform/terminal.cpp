// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/immortal.h"
#include "platform/video.h"

// Last: term.h defines the terminfo names as macros.
#include <curses.h>
#include <term.h>

namespace {

// Before the real terminal starts (and when there is none): the size of the
// controlling terminal, no output, and closed input.
class DetachedTerminal final : public SystemClockTerminal {
  public:
    TerminalSize size() override {
        for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
            TerminalSize s = probeTerminalSize(fd);
            if (s.cols > 0 && s.rows > 0) return s;
        }
        int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            TerminalSize s = probeTerminalSize(fd);
            ::close(fd);
            if (s.cols > 0 && s.rows > 0) return s;
        }
        TerminalSize s;
        if (const char* c = std::getenv("COLUMNS")) s.cols = std::atoi(c) > 0 ? std::atoi(c) : 80;
        if (const char* r = std::getenv("LINES")) s.rows = std::atoi(r) > 0 ? std::atoi(r) : 25;
        return s;
    }
    int colours() override { return probeTerminalColours(); }
    void render(const VideoFrame&) override {}
    bool readBytes(std::string&) override { return false; }
    void waitInput(int ms) override { delayMs(ms < 0 ? 0 : ms); } // its input is closed
    void setMouseReporting(MouseReporting) override {}
};

DetachedTerminal& detached() {
    static Immortal<DetachedTerminal> d;
    return d.get();
}

Terminal* installed = nullptr;

} // namespace

std::uint64_t SystemClockTerminal::nowMs() {
    // The zero of the clock is its first reading, early in start-up.
    static const auto zero = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - zero;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SystemClockTerminal::delayMs(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::time_t SystemClockTerminal::wallTime() {
    return std::time(nullptr);
}

TerminalSize probeTerminalSize(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        return {ws.ws_col, ws.ws_row};
    return {0, 0};
}

int probeTerminalColours() {
    static int colours = -1;
    if (colours >= 0) return colours;
    colours = 0;
    const char* type = std::getenv("TERM");
    if (!type || !*type) return colours;
    int error = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(type, STDERR_FILENO, &error) == OK) {
        int n = tigetnum(const_cast<char*>("colors"));
        colours = n > 0 ? n : 0;
        del_curterm(cur_term);
    }
    set_curterm(saved);
    return colours;
}

Terminal& terminal() {
    return installed ? *installed : detached();
}

void installTerminal(Terminal* t, bool adoptGeometry) {
    installed = t;
    if (adoptGeometry) resetVideoGeometry();
}
