// SPDX-License-Identifier: MIT
// The program's three grammars, stored one after another in one table block:
// config_grammar reads one configuration line, address_grammar a full or
// partial node address, option_grammar the /A: option. Their actions store
// into the program-wide settings value; an address read by parse_address is
// its result instead.
#pragma once

#include <string>

#include "config/grammar.h"
#include "core/address.h"

extern const GrammarBlock program_grammars;
extern const Grammar config_grammar;
extern const Grammar address_grammar;
extern const Grammar option_grammar;

// A full or partial node address read by address_grammar on top of a base
// address: a zone starts a new address, a net keeps the zone, a node keeps
// zone and net, a point keeps zone, net and node; the parts right of the last
// one written are cleared. A part refused for missing predecessors stays in
// the address, and the rest of the text is left over (grammar_end_position).
// The address's well-formedness is the caller's to check.
struct AddressParse {
    ParseResult result = PARSE_OK;
    NodeAddress address{};
};
AddressParse parse_address(const char* text, const NodeAddress& base);

// The directory of the configuration file being read: a relative NODELIST
// path is taken from there (empty: from the current directory).
extern std::string configuration_directory;

// Empties select_filter and forgets where the SELECT lines were building it,
// for a fresh start of the configuration.
void clear_select_filter();

// The argument of the STARTADDRESS line that failed last because a part of
// its address was no plain number from 0 to 65535 (a sign, or a value above
// 65535); empty when no line failed so since the last clear.
const std::string& refused_start_address();
void clear_refused_start_address();

// Gives every setting that the grammars store its value from before the
// configuration is read, the SELECT filter included.
void reset_configured_settings();
