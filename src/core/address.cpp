// SPDX-License-Identifier: MIT
#include "core/address.h"

#include <cstdio>
#include <tuple>

namespace {
char address_text[ADDRESS_TEXT_SIZE];

auto key(const NodeAddress& a) {
    return std::tie(a.zone, a.net, a.node, a.point);
}
} // namespace

const char* format_address(const NodeAddress& a, int style) {
    switch (style) {
    case STYLE_ZONE:
        std::snprintf(address_text, sizeof address_text, "%u:%u", a.zone, a.zone);
        break;
    case STYLE_NET: std::snprintf(address_text, sizeof address_text, "%u:%u", a.zone, a.net); break;
    case STYLE_NODE:
        std::snprintf(address_text, sizeof address_text, "%u:%u/%u", a.zone, a.net, a.node);
        break;
    case STYLE_AUTO:
        if (a.point == 0) {
            std::snprintf(address_text, sizeof address_text, "%u:%u/%u", a.zone, a.net, a.node);
            break;
        }
        [[fallthrough]];
    default:
        std::snprintf(address_text, sizeof address_text, "%u:%u/%u.%u", a.zone, a.net, a.node,
                      a.point);
        break;
    }
    return address_text;
}

bool address_less(const NodeAddress& a, const NodeAddress& b) {
    return key(a) < key(b);
}

int compare_addresses(const NodeAddress& a, const NodeAddress& b) {
    if (key(a) == key(b)) return 0;
    return key(a) < key(b) ? -1 : 1;
}

bool is_beyond_level(int level, const NodeAddress& a) {
    switch (level) {
    case LEVEL_ZONES: return a.net != a.zone || a.node != 0 || a.point != 0;
    case LEVEL_NETS: return a.node != 0 || a.point != 0;
    case LEVEL_NODES: return a.point != 0;
    default: return false;
    }
}

bool is_well_formed_partial(const NodeAddress& a) {
    if (a.point != 0 && (a.node == 0 || a.net == 0 || a.zone == 0)) return false;
    if (a.node != 0 && (a.net == 0 || a.zone == 0)) return false;
    if (a.net != 0 && a.zone == 0) return false;
    return true;
}
