// SPDX-License-Identifier: MIT
// The layout of the browser's screen: the title row, the list area of the
// five views (shorter while the information panel is shown), the status row
// with the sort letter and the quit hint. It is drawn once at start-up and
// again, whole, whenever the screen takes a new size.
#pragma once

// "│ Esc - Quit ", right-aligned on the bottom row; a click on it quits.
inline constexpr const char* QUIT_HINT = "\xB3 Esc - Quit ";

// The title row and the status row with the quit hint, in the colours that
// mainScreen and statusLine have now (the title's are remembered for later
// redraws); the status text then leaves the last 15 columns alone.
void draw_screen_furniture();

// The quit hint at the right end of the bottom row.
void draw_quit_hint();

// The areas of the five views for the present geometry and panel state; each
// keeps its current element and, where it still fits, the bar's row.
void lay_out_views();

// Everything under the windows at the present geometry: the furniture, the
// status text, the list shown (with its bar, scroll bar, sort letter and
// panel) or an empty area. The screen builder of the browser.
void rebuild_browser_screen();
