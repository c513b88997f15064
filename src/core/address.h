// SPDX-License-Identifier: MIT
// The four-part FidoNet address that the whole program passes around: its
// ordering, its five printed styles and the own-entry test of each list level.
#pragma once

#include <cstdint>

struct NodeAddress {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

enum ListLevel : int {
    LEVEL_ZONES = 1,
    LEVEL_NETS = 2,
    LEVEL_NODES = 3,
    LEVEL_POINTS = 4,
    LEVEL_FOUND = 5,
};

enum AddressStyle : int {
    STYLE_ZONE = 1,
    STYLE_NET = 2,
    STYLE_NODE = 3,
    STYLE_POINT = 4,
    STYLE_AUTO = 5,
};

// Size of the shared buffer of format_address: "65535:65535/65535.65535" and its terminator.
inline constexpr int ADDRESS_TEXT_SIZE = 24;

// The address in the given style. The text lives in one static buffer that the
// next call overwrites.
const char* format_address(const NodeAddress& address, int style);

bool address_less(const NodeAddress& a, const NodeAddress& b);

// 0 when equal, -1 when a sorts before b, +1 otherwise.
int compare_addresses(const NodeAddress& a, const NodeAddress& b);

// True when the address is not the own entry of a list of that level.
bool is_beyond_level(int level, const NodeAddress& address);

// Every non-zero component has all components before it non-zero.
bool is_well_formed_partial(const NodeAddress& address);
