// SPDX-License-Identifier: MIT
#include "lookup/binkd_lines.h"

#include <algorithm>

#include "nodelist/flags.h"

std::string BinkdLines::node_line(const NodeAddress& address, std::string_view line) {
    std::string hosts;
    bool binkp = false;
    for (const Endpoint& endpoint : entry_endpoints(line).endpoints) {
        if (endpoint.protocol != "binkp") continue;
        binkp = true;
        if (!endpoint.has_host()) continue;
        if (!hosts.empty()) hosts += ';';
        hosts += endpoint.text();
    }
    if (hosts.empty()) {
        ++(binkp ? without_host_ : without_binkp_);
        return {};
    }
    std::string text = "node ";
    text += format_address(address, STYLE_AUTO);
    if (!domain_.empty()) text += "@" + domain_;
    return text + " " + hosts;
}

void BinkdLines::report_left_out(std::FILE* err) const {
    if (without_binkp_ > 0)
        std::fprintf(err, "qvnode: %ld entries without a binkp endpoint left out\n",
                     without_binkp_);
    if (without_host_ > 0)
        std::fprintf(err, "qvnode: %ld entries with binkp but no known host left out\n",
                     without_host_);
}

bool is_binkd_domain(std::string_view domain) {
    return !domain.empty() && domain.size() <= 64 && domain.front() != '-' &&
           std::all_of(domain.begin(), domain.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
           });
}
