// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "platform/immortal.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/render_style.h"
#include "platform/terminal.h"

// Last: term.h defines the terminfo names as macros.
#include <curses.h>
#include <term.h>

namespace {

volatile std::sig_atomic_t hungUp = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// What a fatal signal writes to give the terminal back; built at start.
char resetSequence[512];
std::size_t resetLength = 0;
int resetFd = -1;
termios savedModes{};
bool haveSavedModes = false;

constexpr const char* MOUSE_OFF = "\x1b[?1003l\x1b[?1002l\x1b[?1006l";
constexpr const char* MODIFIED_KEYS_ON = "\x1b[>4;1m";
constexpr const char* MODIFIED_KEYS_OFF = "\x1b[>4m";
// The signals the program takes as input: the break keys, the end of the
// session, a new terminal size, the return from a stop.
constexpr int INPUT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT};

// Every other signal whose default action ends the process (SIGKILL cannot be
// caught, SIGPIPE is ignored): the terminal is given back, then the signal
// ends the process as it would have. The real-time signals count too.
constexpr int ENDING_SIGNALS[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT,   SIGTRAP,
                                  SIGSYS,  SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR,  SIGIO};

template <typename Each>
void forEndingSignals(Each each) {
    for (int sig : ENDING_SIGNALS) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

const char* capability(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return (s && s != reinterpret_cast<char*>(-1)) ? s : nullptr;
}

// Whether the terminal type (TERM) can place the cursor: without it (dumb, a
// hard-copy or glass terminal) no screen can be shown, and the run is refused.
bool addressesCursor(int fd) {
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return false;
    const bool able = capability("cup") != nullptr;
    del_curterm(cur_term);
    return able;
}

void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= std::size_t(w);
    }
}

void onFatalSignal(int sig) {
    if (resetFd >= 0) writeAll(resetFd, resetSequence, resetLength);
    if (haveSavedModes) tcsetattr(resetFd, TCSAFLUSH, &savedModes);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void onSignal(int sig) {
    switch (sig) {
    case SIGINT:
    case SIGQUIT: signalBreak(); break;
    case SIGHUP:
        hungUp = 1;
        signalClose();
        break;
    case SIGTERM: signalClose(); break;
    case SIGWINCH:
        resized = 1;
        wakeInputWait();
        break;
    case SIGCONT:
        continued = 1;
        wakeInputWait();
        break;
    default: break;
    }
}

void catchSignal(void (*handler)(int), int sig) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

class NcursesTerminal final : public SystemClockTerminal {
  public:
    bool start();
    void stop();
    bool running() const { return screen_ != nullptr; }

    TerminalSize size() override {
        takeResize();
        return {COLS, LINES};
    }
    int colours() override { return colours_; }
    void render(const VideoFrame& frame) override;
    bool readBytes(std::string& out) override;
    void waitInput(int ms) override;
    void setMouseReporting(MouseReporting reporting) override;

  private:
    void output(const char* s) {
        if (s) writeAll(outFd_, s, std::strlen(s)); // after a hang-up the writes just fail
    }
    short pairFor(int fg, int bg);
    void takeResize();
    void registerKeys();

    int inFd_ = -1, outFd_ = -1, ttyFd_ = -1;
    FILE* inFile_ = nullptr;
    FILE* outFile_ = nullptr;
    SCREEN* screen_ = nullptr;
    int colours_ = 0;
    bool utf8_ = false;
    bool modifiedKeys_ = false;
    const char* setShape_ = nullptr; // DECSCUSR
    const char* resetShape_ = nullptr;
    const char* clearAtEnd_ = nullptr; // no alternate screen: cleared at the end
    std::vector<std::uint8_t> shown_;
    std::vector<cchar_t> run_; // the cells of a row on their way to the window
    int shownCols_ = 0, shownRows_ = 0;
    int cursorRow_ = -1, cursorCol_ = -1;
    bool full_ = true;
    CursorShape shape_ = CursorShape::UNDERLINE;
    int visibility_ = -1;
    MouseReporting reporting_ = MouseReporting::OFF;
    std::vector<short> pairs_ = std::vector<short>(256, -1);
    short nextPair_ = 1;
};

bool NcursesTerminal::start() {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        inFd_ = STDIN_FILENO;
        outFd_ = STDOUT_FILENO;
    } else {
        ttyFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (ttyFd_ < 0) return false;
        inFd_ = outFd_ = ttyFd_;
    }
    if (!addressesCursor(outFd_)) {
        if (ttyFd_ >= 0) ::close(ttyFd_);
        ttyFd_ = -1;
        return false;
    }
    haveSavedModes = tcgetattr(inFd_, &savedModes) == 0;

    setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!utf8_ && setlocale(LC_CTYPE, "C.UTF-8"))
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    outFile_ = fdopen(dup(outFd_), "w");
    inFile_ = fdopen(dup(inFd_), "r");
    if (outFile_) screen_ = newterm(nullptr, outFile_, inFile_);
    if (!screen_) {
        if (outFile_) std::fclose(outFile_);
        if (inFile_) std::fclose(inFile_);
        outFile_ = inFile_ = nullptr;
        if (ttyFd_ >= 0) ::close(ttyFd_);
        ttyFd_ = -1;
        return false;
    }
    set_term(screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE); // the keypad transmit mode: terminfo's key strings apply
    intrflush(stdscr, FALSE);
    typeahead(-1);
    leaveok(stdscr, FALSE);
    // Until a screen has once been left and resumed, curses takes it for a
    // plain terminfo user and writes after every cursor move: a frame went
    // out in some sixty writes, one per row. Leaving and resuming it at once
    // (a switch to the normal screen and back before anything is drawn)
    // makes it write each frame from its buffer.
    endwin();
    doupdate();
    if (has_colors()) {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        colours_ = COLORS;
    }
    setShape_ = capability("Ss");
    resetShape_ = capability("Se");
    const char* type = std::getenv("TERM");
    modifiedKeys_ = !(type && std::strncmp(type, "linux", 5) == 0);
    registerKeys();

    // Without an alternate screen (the Linux console) the program's last
    // screen would stay under the shell's prompt: it is cleared at the end,
    // the cursor put home for the prompt.
    clearAtEnd_ = !capability("rmcup") ? capability("clear") : nullptr;

    // What a fatal signal sends: everything stop() undoes, without ncurses.
    std::string reset = MOUSE_OFF;
    if (modifiedKeys_) reset += MODIFIED_KEYS_OFF;
    for (const char* cap : {resetShape_, capability("cnorm"), capability("sgr0"),
                            capability("rmkx"), capability("rmcup"), clearAtEnd_})
        if (cap) reset += cap;
    resetLength = std::min(reset.size(), sizeof resetSequence);
    std::memcpy(resetSequence, reset.data(), resetLength);
    resetFd = outFd_;

    for (int sig : INPUT_SIGNALS) catchSignal(onSignal, sig);
    forEndingSignals([](int sig) { catchSignal(onFatalSignal, sig); });
    std::signal(SIGPIPE, SIG_IGN);

    if (modifiedKeys_) output(MODIFIED_KEYS_ON);
    full_ = true;
    return true;
}

void NcursesTerminal::registerKeys() {
    struct Named {
        const char* cap;
        std::uint16_t code;
    };
    static constexpr Named KEYS[] = {
        {"kf1", 0x13B},   {"kf2", 0x13C},   {"kf3", 0x13D},   {"kf4", 0x13E},   {"kf5", 0x13F},
        {"kf6", 0x140},   {"kf7", 0x141},   {"kf8", 0x142},   {"kf9", 0x143},   {"kf10", 0x144},
        {"kf11", 0x185},  {"kf12", 0x186},  {"khome", 0x147}, {"kend", 0x14F},  {"kich1", 0x152},
        {"kdch1", 0x153}, {"kpp", 0x149},   {"knp", 0x151},   {"kcuu1", 0x148}, {"kcud1", 0x150},
        {"kcub1", 0x14B}, {"kcuf1", 0x14D}, {"kcbt", 0x10F},
    };
    KeyDecoder& decoder = keyDecoder();
    decoder.clear();
    for (const auto& k : KEYS)
        if (const char* s = capability(k.cap)) decoder.addSequence(s, k.code);
}

void NcursesTerminal::stop() {
    if (!screen_) return;
    setMouseReporting(MouseReporting::OFF);
    if (modifiedKeys_) output(MODIFIED_KEYS_OFF);
    if (resetShape_)
        output(resetShape_);
    else if (setShape_)
        output("\x1b[0 q");
    curs_set(1);
    endwin();
    if (clearAtEnd_) {
        output(capability("sgr0")); // blanks in the terminal's own colours
        output(clearAtEnd_);
    }
    delscreen(screen_);
    screen_ = nullptr;
    std::fclose(outFile_);
    std::fclose(inFile_);
    outFile_ = inFile_ = nullptr;
    if (ttyFd_ >= 0) ::close(ttyFd_);
    ttyFd_ = -1;
    resetFd = -1;
    forEndingSignals([](int sig) { std::signal(sig, SIG_DFL); });
    // The break keys stay with the keyboard's handler, which turns them into Esc.
    for (int sig : INPUT_SIGNALS)
        if (sig != SIGINT && sig != SIGQUIT) std::signal(sig, SIG_DFL);
}

short NcursesTerminal::pairFor(int fg, int bg) {
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    int index = (bg & 15) * 16 + (fg & 15);
    if (pairs_[index] >= 0) return pairs_[index];
    if (nextPair_ >= COLOR_PAIRS) return 0;
    init_pair(nextPair_, short(fg), short(bg));
    return pairs_[index] = nextPair_++;
}

// After SIGWINCH: curses takes the terminal's new size, and the next frame is
// drawn whole.
void NcursesTerminal::takeResize() {
    if (!resized || !screen_) return;
    resized = 0;
    TerminalSize s = probeTerminalSize(outFd_);
    if (s.cols > 0 && s.rows > 0) resizeterm(s.rows, s.cols);
    full_ = true;
}

void NcursesTerminal::render(const VideoFrame& frame) {
    if (!screen_ || hungUp) return;
    takeResize();
    if (continued) {
        continued = 0;
        reset_prog_mode();
        if (modifiedKeys_) output(MODIFIED_KEYS_ON);
        MouseReporting r = reporting_;
        reporting_ = MouseReporting::OFF;
        setMouseReporting(r);
        full_ = true;
    }
    std::size_t bytes = std::size_t(frame.cols) * frame.rows * 2;
    if (shownCols_ != frame.cols || shownRows_ != frame.rows || shown_.size() != bytes) {
        shown_.assign(bytes, 0);
        shownCols_ = frame.cols;
        shownRows_ = frame.rows;
        full_ = true;
    }
    bool inside = frame.cursorRow >= 0 && frame.cursorCol >= 0 && frame.cursorRow < LINES &&
                  frame.cursorCol < COLS;
    CursorShape shape = inside ? frame.shape : CursorShape::HIDDEN;
    // Nothing changed: no output at all (an idle program flushes many times a second).
    if (!full_ && shape == shape_ &&
        (!inside || (frame.cursorRow == cursorRow_ && frame.cursorCol == cursorCol_)) &&
        std::memcmp(shown_.data(), frame.cells, bytes) == 0)
        return;
    cursorRow_ = frame.cursorRow;
    cursorCol_ = frame.cursorCol;
    if (full_) {
        // Every cell is written anew, over whatever the terminal shows. A
        // clear first (which curses would do for the flag newterm leaves on
        // stdscr) adds nothing: without back-colour erase it is a screenful
        // of blanks in colour, written before the same cells are written
        // again.
        clearok(stdscr, FALSE);
        werase(stdscr);
        redrawwin(stdscr);
    }
    int rows = std::min(frame.rows, LINES), cols = std::min(frame.cols, COLS);
    run_.resize(std::size_t(std::max(cols, 0)));
    for (int r = 0; r < rows; ++r) {
        std::size_t row = std::size_t(r) * frame.cols * 2;
        if (!full_ && std::memcmp(&shown_[row], frame.cells + row, std::size_t(cols) * 2) == 0)
            continue;
        // The changed cells go to the window a run at a time: putting cells
        // one by one costs curses a character's whole handling each.
        int first = -1;
        for (int c = 0; c <= cols; ++c) {
            std::size_t i = row + std::size_t(c) * 2;
            const bool changed = c < cols && (full_ || shown_[i] != frame.cells[i] ||
                                              shown_[i + 1] != frame.cells[i + 1]);
            if (!changed) {
                if (first >= 0) mvwadd_wchnstr(stdscr, r, first, run_.data() + first, c - first);
                first = -1;
                continue;
            }
            if (first < 0) first = c;
            std::uint8_t ch = frame.cells[i], attr = frame.cells[i + 1];
            CellStyle style = cellStyle(attr, colours_, frame.blink, frame.mono);
            attr_t a = A_NORMAL;
            if (style.bold) a |= A_BOLD;
            if (style.blink) a |= A_BLINK;
            if (style.reverse) a |= A_REVERSE;
            if (style.underline) a |= A_UNDERLINE;
            short pair = style.fg >= 0 ? pairFor(style.fg, style.bg) : 0;
            wchar_t glyph[2] = {L' ', L'\0'};
            if (!style.invisible)
                glyph[0] = utf8_ ? wchar_t(cp437_to_unicode(ch)) : wchar_t(cp437_to_ascii(ch));
            setcchar(&run_[std::size_t(c)], glyph, a, pair, nullptr);
        }
    }
    std::memcpy(shown_.data(), frame.cells, bytes);
    full_ = false;

    int visibility = shape == CursorShape::HIDDEN                     ? 0
                     : (setShape_ || shape == CursorShape::UNDERLINE) ? 1
                                                                      : 2;
    if (visibility != visibility_) curs_set(visibility);
    if (inside) wmove(stdscr, frame.cursorRow, frame.cursorCol);
    wnoutrefresh(stdscr);
    doupdate();
    if (setShape_ && shape != CursorShape::HIDDEN &&
        (shape != shape_ || visibility != visibility_)) {
        // Blinking block 1, blinking underline 3, as a PC cursor blinks.
        output(tparm(const_cast<char*>(setShape_), shape == CursorShape::BLOCK ? 1 : 3));
    }
    visibility_ = visibility;
    shape_ = shape;
}

bool NcursesTerminal::readBytes(std::string& out) {
    if (hungUp || inFd_ < 0) return false;
    char buffer[4096];
    for (int rounds = 0; rounds < 16; ++rounds) {
        pollfd p{inFd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return true;
        if (p.revents & POLLIN) {
            ssize_t n = ::read(inFd_, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
            return false; // end of input, or the terminal is gone
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    }
    return true;
}

void NcursesTerminal::waitInput(int ms) {
    // A resize ends the wait: the screen is laid out anew at once. The
    // wake-up descriptor ends the wait for a signal that came at any time
    // before it, even just before poll() was entered.
    if (resized) return;
    pollfd p[2] = {{inFd_, POLLIN, 0}, {inputWakeFd(), POLLIN, 0}};
    const bool input = !hungUp && inFd_ >= 0;
    if (!input && ms < 0) ms = 0; // nothing to wait for on a terminal that is gone
    ::poll(input ? p : p + 1, input ? 2 : 1, ms);
}

void NcursesTerminal::setMouseReporting(MouseReporting reporting) {
    if (reporting == reporting_ || !screen_) return;
    reporting_ = reporting;
    switch (reporting) {
    case MouseReporting::OFF: output(MOUSE_OFF); break;
    case MouseReporting::BUTTON_MOTION: output("\x1b[?1003l\x1b[?1002h\x1b[?1006h"); break;
    case MouseReporting::ANY_MOTION: output("\x1b[?1002h\x1b[?1003h\x1b[?1006h"); break;
    }
}

NcursesTerminal* active = nullptr;

NcursesTerminal& instance() {
    static Immortal<NcursesTerminal> t;
    return t.get();
}

void stopAtExit() {
    stopTerminal();
}

} // namespace

bool startTerminal() {
    if (active) return true;
    NcursesTerminal& t = instance();
    if (!t.start()) return false;
    active = &t;
    installTerminal(active, false);
    mouseApplyReporting();
    static bool registered = false;
    if (!registered) {
        std::atexit(stopAtExit);
        registered = true;
    }
    return true;
}

void stopTerminal() {
    if (!active) return;
    active->stop();
    active = nullptr;
    installTerminal(nullptr, false);
}

bool terminalStarted() {
    return active != nullptr;
}

bool controllingTerminalAvailable() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
