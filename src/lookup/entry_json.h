// SPDX-License-Identifier: MIT
// One nodelist entry as the lookups print it: its address, a TAB and its raw
// line, or its fields as a JSON object with every text in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/address.h"
#include "platform/cp437.h"

// A command-line text in code page 437: valid UTF-8 whose characters all have
// a code page 437 form is converted; anything else is kept byte for byte.
std::string utf8_to_cp437(std::string_view text);

// The JSON object of an entry: address, zone, net, node, point, keyword,
// name, location, sysop, phone, speed, flags (an array), file and line, then
// what fill_flag_json adds. Underscores in name, location and sysop become
// blanks, as on screen. The object is filled in place, so that one object
// serves every entry.
void fill_entry_json(nlohmann::ordered_json& object, const NodeAddress& address,
                     std::string_view line, std::string_view file_name);

// What the flags of the line say: continuous (CM or ICM), mail_hours_utc
// ({from, to} of a Tyz flag, only when there is one), endpoints ([{protocol,
// host or null, port}]), ino4, and flag_details ([{flag, value or null,
// meaning}] in line order).
void fill_flag_json(nlohmann::ordered_json& object, std::string_view line);
