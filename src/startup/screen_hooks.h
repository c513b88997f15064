// SPDX-License-Identifier: MIT
// Where the lower rooms call up into the program: the fatal window of
// fatal_exit, the status line and Esc check of the list readers, the break
// keys of the keyboard, and the screen builder that lays the browser's screen
// out again at a new size. qvnode connects them all here, once, before it
// starts the terminal.
#pragma once

void connect_screen_hooks();
