// SPDX-License-Identifier: MIT
// The program's own texts: name and version, subtitle, the credit line of the
// title and the About window, the maker's network addresses and the build stamp.
#pragma once

// QV_VERSION comes from the build (the CMake project's version).
inline constexpr const char* PROGRAM_NAME = "QV-NODE v" QV_VERSION;
inline constexpr const char* PROGRAM_SUBTITLE = "Tavrin nodelist browser";
// The part before the comma and the part after ", " are the About window's
// two credit lines. The title shows it in screenCols - 19 columns: at most 61
// characters fit an 80-column screen.
inline constexpr const char* CREDIT_LINE =
    "(C) 2026 QV-NODE developers, browser for FidoNet nodelists";
inline constexpr const char* MAKER_ADDRESSES = "2:5099/42, 2:5099/42.1";

// "compiled at " and the build's month, day, year and time, one blank apart.
const char* build_stamp();
