// SPDX-License-Identifier: MIT
#include "platform/memory_terminal.h"

#include <algorithm>
#include <limits>
#include <poll.h>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

MemoryTerminal::MemoryTerminal(int cols, int rows, int colours)
    : cols_(cols), rows_(rows), colours_(colours) {}

void MemoryTerminal::typeAt(std::uint64_t ms, std::string_view bytes) {
    auto at = std::upper_bound(input_.begin(), input_.end(), ms,
                               [](std::uint64_t t, const Arrival& a) { return t < a.at; });
    input_.insert(at, Arrival{ms, std::string(bytes)});
}

void MemoryTerminal::mouseAt(std::uint64_t ms, int button, int col, int row, bool press) {
    typeAt(ms, sgrMouseReport(button, col, row, press));
}

bool MemoryTerminal::inputPending() const {
    return !input_.empty();
}

void MemoryTerminal::render(const VideoFrame& frame) {
    frame_ = frame;
    shown_.assign(frame.cells, frame.cells + std::size_t(frame.cols) * frame.rows * 2);
    frame_.cells = shown_.data();
    ++frames_;
    if (onRender) onRender(frame_);
}

bool MemoryTerminal::readBytes(std::string& out) {
    auto end = std::find_if(input_.begin(), input_.end(),
                            [this](const Arrival& a) { return a.at > now_; });
    if (end != input_.begin() || now_ != lastReadAt_) {
        idleReads_ = 0;
        lastReadAt_ = now_;
    } else if (++idleReads_ == SPIN_READS) {
        ++spins_;
        closed_ = true;
        input_.clear(); // the clock stands: what is scripted later would never come
        return false;
    }
    for (auto it = input_.begin(); it != end; ++it) out += it->bytes;
    input_.erase(input_.begin(), end);
    return !(closed_ && input_.empty());
}

void MemoryTerminal::at(std::uint64_t ms, std::function<void()> happening) {
    auto at = std::upper_bound(happenings_.begin(), happenings_.end(), ms,
                               [](std::uint64_t t, const Happening& h) { return t < h.at; });
    happenings_.insert(at, Happening{ms, std::move(happening)});
}

void MemoryTerminal::runHappenings(std::uint64_t until) {
    while (!happenings_.empty() && happenings_.front().at <= until) {
        Happening h = std::move(happenings_.front());
        happenings_.erase(happenings_.begin());
        now_ = std::max(now_, h.at);
        h.run();
    }
}

void MemoryTerminal::delayMs(int ms) {
    if (ms <= 0) return;
    const std::uint64_t until = now_ + std::uint64_t(ms);
    runHappenings(until); // a pause goes on after a signal
    now_ = until;
}

void MemoryTerminal::waitInput(int ms) {
    ++waits_;
    if (onWait) onWait();
    // As the real terminal's wait, this one ends at once for a wake-up.
    pollfd wake{inputWakeFd(), POLLIN, 0};
    if (::poll(&wake, 1, 0) > 0 || ms == 0) return;
    constexpr auto NEVER = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t until = ms < 0 ? NEVER : now_ + std::uint64_t(ms);
    const std::uint64_t arrival = input_.empty() ? NEVER : std::max(now_, input_.front().at);
    const std::uint64_t happening = happenings_.empty() ? NEVER : happenings_.front().at;
    const std::uint64_t end = std::min({until, arrival, happening});
    if (end == NEVER) {
        ++endless_; // nothing will ever come: a test that would hang ends instead
        closed_ = true;
        return;
    }
    if (happening == end) {
        runHappenings(end); // a signal ends the wait
        return;
    }
    now_ = std::max(now_, end);
    if (end == until && arrival > until) ++timedOut_;
}
