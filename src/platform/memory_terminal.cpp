#include "platform/memory_terminal.h"

#include <algorithm>

#include "platform/key_decoder.h"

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
    for (auto it = input_.begin(); it != end; ++it) out += it->bytes;
    input_.erase(input_.begin(), end);
    return !(closed_ && input_.empty());
}

void MemoryTerminal::waitInput(int ms) {
    if (ms <= 0) return;
    std::uint64_t until = now_ + std::uint64_t(ms);
    if (!input_.empty() && input_.front().at <= until)
        now_ = std::max(now_, input_.front().at);
    else
        now_ = until;
}
