// SPDX-License-Identifier: MIT
// The zones of an index, found once for the zone list: for each run of
// records of one zone, the element that stands for it (the zone's own entry
// when the run holds one, else its first record) with ELEMENT_HAS_CHILDREN
// when the run has more than one record. The runs are found by probing the
// sorted records, not by reading them all; an index of millions of records
// is probed in stripes by several threads at once, each with its own reads,
// and the stripes' zones are joined in order. One stripe is the plain path
// the others are compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nodelist/index_format.h"

// Stripes of fewer records than this are not worth a thread.
inline constexpr std::uint64_t ZONE_STRIPE_RECORDS = std::uint64_t(1) << 19;

// The number of stripes for an index of record_count records: one up to two
// stripes' worth, then one per stripe up to the processors there are and
// side_by_side_most.
int zone_table_stripes(std::uint64_t record_count);

// The zones of the record_count records from first_record_offset on in the
// index open as fd, probed in the given number of stripes, each of which
// stops after most zones (more than a list holds tell the caller enough).
// Reads go through pread; a record that cannot be read ends its stripe's
// search there. Throws std::bad_alloc when memory runs out.
std::vector<IndexRecord> find_zone_elements(int fd, std::uint64_t first_record_offset,
                                            std::uint64_t record_count, int stripes,
                                            std::size_t most);
