// SPDX-License-Identifier: MIT
// The test of the SELECT filter (settings.select_filter), which the
// configuration's SELECT lines build; the list loader marks lines with it.
#pragma once

#include "core/settings.h"

// True when at least one group of settings.select_filter has all of its
// terms met by the line.
bool select_filter_matches(const char* line);
