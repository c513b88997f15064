// SPDX-License-Identifier: MIT
// Code page 437 glyphs: the Unicode character each screen byte shows, an ASCII
// stand-in for terminals without UTF-8, and the way back from a typed Unicode
// character to its byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character shown for a screen byte (0x00 shows as a blank).
char32_t cp437_to_unicode(std::uint8_t byte);

// A plain ASCII character that resembles the glyph of the byte.
char cp437_to_ascii(std::uint8_t byte);

// The byte of a typed character: ASCII as itself, characters with a code page
// 437 form at 0x80 to 0xFF as that byte; 0 for anything else.
std::uint8_t unicode_to_cp437(char32_t character);

// The text of code page 437 bytes in UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// Whether the character set of the user's locale (LC_ALL, LC_CTYPE, LANG)
// is UTF-8. The program's own locale is left as it was.
bool locale_charset_is_utf8();
