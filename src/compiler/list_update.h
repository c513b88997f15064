// Keeping a directory of nodelists current: --apply writes the list a
// nodediff makes of its list; --update unpacks the archives of a directory,
// applies every nodediff that applies, following chains, and compiles the
// index from the newest list of each family. A step that fails leaves every
// file as it was; the rest goes on.
#pragma once

#include <cstdio>

#include "compiler/qvindex.h"

// qvindex --apply DIFF LIST [-o DIR]. Returns a CompilerExit.
int run_apply(const CompilerOptions& options, std::FILE* err);

// qvindex --update DIR [--prune]. Returns a CompilerExit; COMPILE_SKIPPED
// when something was skipped and the index holds the rest.
int run_update(const CompilerOptions& options, std::FILE* err);

// The new list's name: the old list's base name with the day number (1..366)
// as its extension ("NODELIST.362" and day 3 give "NODELIST.003").
std::string new_list_name(const std::string& old_name, int day_number);

// The day number of a name with a three-digit extension ("NODEDIFF.003"),
// 0 for any other name.
int day_number_of_name(const std::string& name);
