// SPDX-License-Identifier: MIT
// In-place upper-casing of code page 437 text: "a" to "z", and the bytes 80h
// to FFh through the country capitalisation table, filled on first use.
#pragma once

// Upper-cases the zero-terminated text in place and returns it.
char* to_upper_text(char* text);
