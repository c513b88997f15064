// SPDX-License-Identifier: MIT
// Capitalisation of code page 437 text bytes 80h to FFh, as the DOS US
// country table gives it: letters with a capital form get it, other accented
// letters the plain capital, everything else stays.
#pragma once

#include <cstdint>

std::uint8_t cp437_upper(std::uint8_t byte);
