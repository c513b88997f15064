// SPDX-License-Identifier: MIT
// The sort command of the level lists and the sort letter beside the status text.
#pragma once

class LevelView;

// Request 0: the next order of the view's cycle, the bar staying on its
// element. Request k (1 to 3): order k - 1 again, the bar keeping its row.
void sort_list(LevelView& view, int request);

// 'A', 'B', 'S', then 'R' in a net list or 'H' elsewhere, by next_sort.
char sort_letter(const LevelView& view);

// The divider and the sort letter after the status text, in the accent colours.
void draw_sort_letter(const LevelView& view);
