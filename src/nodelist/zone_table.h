// SPDX-License-Identifier: MIT
// The zones of an index, for the zone list when the compiler left no zone
// directory for it: for each run of records of one zone, the element that
// stands for it (the zone's own entry when the run holds one, else its first
// record) with ELEMENT_HAS_CHILDREN when the run has more than one record.
// The runs are found by probing the sorted records, not by reading them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nodelist/index_format.h"

// The zones of the record_count records from first_record_offset on in the
// index open as fd, at most most of them (more than a list holds tell the
// caller enough). Reads go through pread; a record that cannot be read ends
// the search there. Throws std::bad_alloc when memory runs out.
std::vector<IndexRecord> find_zone_elements(int fd, std::uint64_t first_record_offset,
                                            std::uint64_t record_count, std::size_t most);
