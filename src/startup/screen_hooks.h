// Where the lower rooms call up into the screen: the fatal window of
// fatal_exit, the status line and Esc check of the list readers, and the
// panel toggle of STARTINFO. qvnode connects them once the terminal is up.
#pragma once

void connect_screen_hooks();
