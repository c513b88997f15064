// SPDX-License-Identifier: MIT
// qvnode --binkd: the node lines of binkd's configuration for the entries
// that have a binkp endpoint with a host, so that a sysop can paste the links
// of a net into the mailer's configuration. The hosts and ports come from the
// flag model's endpoints, each port written out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/address.h"

class BinkdLines {
  public:
    // domain: added to each address as "@domain"; empty for none.
    explicit BinkdLines(std::string domain) : domain_(std::move(domain)) {}

    // "node 2:5020/100@fidonet host:24554;[2001:db8::1]:24555" for the entry
    // of the line, or empty when it has no binkp endpoint with a host (such
    // entries are counted).
    std::string node_line(const NodeAddress& address, std::string_view line);

    // The counts of the entries left out, one line each on err.
    void report_left_out(std::FILE* err) const;

  private:
    std::string domain_;
    long without_binkp_ = 0;
    long without_host_ = 0;
};

// A domain name binkd takes: letters, digits, "-", "_" and ".", not starting
// with "-".
bool is_binkd_domain(std::string_view domain);
