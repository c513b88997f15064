// SPDX-License-Identifier: MIT
// Applies arbitrary nodediffs to arbitrary lists, and reads their first lines
// as list headers. A diff that applies must give a list in the distributed
// form whose CRC, when its header names one, matches.
//
// Input: the old list, a 0xFF byte, then the diff (all old list without one).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/list_crc.h"
#include "compiler/list_header.h"
#include "compiler/nodediff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view old_list = input, diff;
    if (std::size_t mark = input.find('\xFF'); mark != std::string_view::npos) {
        old_list = input.substr(0, mark);
        diff = input.substr(mark + 1);
    }
    (void)parse_list_header(first_line_of(old_list));
    (void)looks_like_nodediff(diff);
    (void)nodediff_new_header(diff);
    NodediffResult result;
    NodediffFailure failure;
    if (!apply_nodediff(old_list, diff, result, failure)) {
        if (failure.reason.empty() || !result.list.empty()) __builtin_trap();
        return 0;
    }
    if (result.list.empty() || result.list.back() != '\x1a' ||
        first_line_of(result.list) != result.header)
        __builtin_trap();
    const auto announced = header_crc(result.header);
    if (result.has_crc != announced.has_value()) __builtin_trap();
    if (announced && list_body_crc(result.list) != *announced) __builtin_trap();
    return 0;
}
