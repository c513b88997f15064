// SPDX-License-Identifier: MIT
#include "nodelist/zone_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace {

// A search that narrows down to a stretch of this many records reads the
// whole stretch at once: one read of a page costs about what one of a record
// does, and the last probes then come from memory.
constexpr std::uint64_t WINDOW_RECORDS = 273;

// A probe far from the stretch at hand reads its own record only.
constexpr std::uint64_t FAR = UINT64_MAX;

// The reads of the search, through a window of records.
class RecordProbe {
  public:
    RecordProbe(int fd, std::uint64_t first, std::uint64_t count)
        : fd_(fd), first_(first), count_(count) {}

    std::uint64_t count() const { return count_; }

    // Record i of the records, read in a search that narrows down in the
    // stretch from stretch on (FAR: none). False when it cannot be read.
    bool read(std::uint64_t i, std::uint64_t stretch, IndexRecord& out) {
        if (i >= count_) return false;
        if (i < window_start_ || i - window_start_ >= window_records_) {
            if (stretch != FAR && stretch <= i && i - stretch < WINDOW_RECORDS) {
                window_start_ = stretch;
                window_records_ = read_records(stretch, std::min(WINDOW_RECORDS, count_ - stretch),
                                               window_.data());
                if (i - window_start_ >= window_records_) return false;
            } else {
                std::array<std::uint8_t, INDEX_RECORD_SIZE> bytes;
                if (read_records(i, 1, bytes.data()) != 1) return false;
                out = decode_record(bytes.data());
                return true;
            }
        }
        out = decode_record(window_.data() + INDEX_RECORD_SIZE * (i - window_start_));
        return true;
    }

    // The first record after i for which in_run is false (i's, first, is
    // true), or the end of the records; last becomes the record before it. A
    // gallop past the last record known in the run, of guess records first
    // (the length of the run before, as runs of one index are alike), then
    // of twice as many each time, and halving between that record and the
    // first one known out of the run. On records that are not sorted it
    // still ends at a record out of the run that follows one in it.
    template <typename InRun>
    std::uint64_t run_end(std::uint64_t i, const IndexRecord& first, InRun in_run,
                          std::uint64_t guess, IndexRecord& last) {
        IndexRecord r;
        last = first;
        std::uint64_t in = i, step = std::max<std::uint64_t>(guess, 1);
        while (in + step < count_ && read(in + step, i, r) && in_run(r)) {
            in += step;
            last = r;
            step *= 2;
        }
        std::uint64_t out = std::min(in + step, count_);
        while (out - in > 1) {
            const std::uint64_t middle = in + (out - in) / 2;
            if (read(middle, out - in <= WINDOW_RECORDS ? in : FAR, r) && in_run(r)) {
                in = middle;
                last = r;
            } else {
                out = middle;
            }
        }
        return out;
    }

    // The first record equal to own, a zone's own entry, in the records from
    // to to of one zone, sorted, the first and last of which are given; false
    // when there is none. The net numbers of the records at hand tell where
    // its net lies: a window of records read there mostly holds it, else its
    // edge narrows the stretch; after two such guesses halving goes on.
    bool find_own(std::uint64_t from, std::uint64_t to, IndexRecord low, IndexRecord high,
                  const NodeAddress& own, IndexRecord& out) {
        if (to - from < 2 || !address_less(low.address, own) || address_less(high.address, own))
            return false;
        // Below: records up to low_at are less than own, from high_at on not.
        std::uint64_t low_at = from, high_at = to - 1;
        IndexRecord r;
        for (int guesses = 0; guesses < 2 && high_at - low_at > WINDOW_RECORDS; ++guesses) {
            const std::uint64_t span = high_at - low_at - 1;
            const std::uint64_t nets = std::max(1, high.address.net - low.address.net);
            const std::uint64_t ahead = std::max(0, own.net - low.address.net);
            const std::uint64_t guess = low_at + 1 + std::min(span, span * ahead / nets);
            const std::uint64_t start = std::clamp(guess - std::min(guess, WINDOW_RECORDS / 2),
                                                   low_at + 1, high_at + 1 - WINDOW_RECORDS);
            IndexRecord first, last;
            if (!read(start, start, first) || !read(start + WINDOW_RECORDS - 1, start, last)) break;
            if (address_less(last.address, own)) {
                low_at = start + WINDOW_RECORDS - 1;
                low = last;
            } else if (!address_less(first.address, own)) {
                high_at = start;
                high = first;
            } else {
                low_at = start;
                high_at = start + WINDOW_RECORDS - 1;
                break;
            }
        }
        while (high_at - low_at > 1) {
            const std::uint64_t middle = low_at + (high_at - low_at) / 2;
            if (read(middle, high_at - low_at <= WINDOW_RECORDS ? low_at : FAR, r) &&
                address_less(r.address, own))
                low_at = middle;
            else
                high_at = middle;
        }
        if (!read(high_at, FAR, r) || !(r.address == own)) return false;
        out = r;
        return true;
    }

  private:
    // Up to n records from record i on; the number of whole records read.
    std::uint64_t read_records(std::uint64_t i, std::uint64_t n, std::uint8_t* out) const {
        const std::size_t size = static_cast<std::size_t>(n * INDEX_RECORD_SIZE);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(fd_, out + done, size - done,
                                        static_cast<off_t>(first_ + INDEX_RECORD_SIZE * i + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done / INDEX_RECORD_SIZE;
    }

    int fd_;
    std::uint64_t first_, count_;
    std::array<std::uint8_t, INDEX_RECORD_SIZE * WINDOW_RECORDS> window_{};
    std::uint64_t window_start_ = 0, window_records_ = 0;
};

} // namespace

std::vector<IndexRecord> find_zone_elements(int fd, std::uint64_t first_record_offset,
                                            std::uint64_t record_count, std::size_t most) {
    RecordProbe reader(fd, first_record_offset, record_count);
    std::vector<IndexRecord> zones;
    std::uint64_t at = 0;
    IndexRecord first;
    IndexRecord last;
    std::uint64_t guess = 1;
    while (at < reader.count() && zones.size() < most && reader.read(at, at, first)) {
        const std::uint16_t zone = first.address.zone;
        const std::uint64_t end = reader.run_end(
            at, first, [zone](const IndexRecord& r) { return r.address.zone == zone; }, guess,
            last);
        guess = end - at;
        IndexRecord element = first;
        // Of two Zone lines of one zone the first stands.
        const NodeAddress own = {zone, zone, 0, 0};
        if (!(first.address == own)) reader.find_own(at, end, first, last, own, element);
        if (end - at > 1) element.flags |= ELEMENT_HAS_CHILDREN;
        zones.push_back(element);
        at = end;
    }
    return zones;
}
