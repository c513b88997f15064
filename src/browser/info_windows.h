// SPDX-License-Identifier: MIT
// The help, About and memory-information windows of the level lists.
#pragma once

#include <string>

class LevelView;

std::string help_text();
std::string about_text();
std::string memory_info_text(const LevelView& view);

void show_help();
void show_about();
void show_memory_info(const LevelView& view);
