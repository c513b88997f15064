// SPDX-License-Identifier: MIT
// Keeping a directory of nodelists current: --apply writes the list a
// nodediff makes of its list; --update unpacks the archives of a directory,
// applies every nodediff that applies, following chains, and compiles the
// index from the current list of each family (list_choice.h). A step that
// fails leaves every file as it was; the rest goes on. Both hold the
// directory's lock for the whole run.
#pragma once

#include <cstdio>

#include "compiler/compiler_exit.h"
#include "compiler/compiler_options.h"
#include "compiler/list_choice.h"

// qvindex --apply DIFF LIST [-o DIR]. Returns a CompilerExit.
int run_apply(const CompilerOptions& options, std::FILE* err);

// qvindex --update DIR [--prune]. Returns a CompilerExit; COMPILE_SKIPPED
// when something was skipped and the index holds the rest.
int run_update(const CompilerOptions& options, std::FILE* err);

// The new list's name: the old list's base name with the day number (1..366)
// as its extension ("NODELIST.362" and day 3 give "NODELIST.003").
std::string new_list_name(const std::string& old_name, int day_number);
