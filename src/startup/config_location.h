// SPDX-License-Identifier: MIT
// Where the configuration and colour files are found. In this order:
//   1. the file named by QVNODE_CONFIG, when it is set: an explicit choice,
//      taken whether or not it exists;
//   2. beside the program file: its name with ".cfg" for the extension;
//   3. $XDG_CONFIG_HOME/qvnode/qvnode.cfg (by default ~/.config/qvnode/);
//   4. /etc/qvnode/qvnode.cfg.
// The first that exists is the configuration file; the colour file is the
// same name with ".clr" for the extension.
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"

// The program path with its file name's extension replaced, or appended when
// the name has none; only the last path component counts.
std::string with_extension(const std::string& path, const char* extension);

// What the search looks at, taken from the environment by
// configuration_places_for.
struct ConfigurationPlaces {
    std::string program;         // the program file
    std::string explicit_config; // QVNODE_CONFIG, empty when unset
    std::string xdg_config_home; // XDG_CONFIG_HOME, empty when unset
    std::string home;            // HOME, empty when unset
    std::string system_dir = "/etc/qvnode";
};

ConfigurationPlaces configuration_places_for(const std::string& program);

struct ConfigurationFiles {
    bool found = false;
    std::string config;  // the configuration file (when not found: the first place tried)
    std::string colours; // the colour file that goes with it
    std::vector<std::string> tried; // every place looked at, in order
};

ConfigurationFiles locate_configuration(const ConfigurationPlaces& places);

// The failure "Cannot open file" (exit code 4) naming the places tried.
Failure cannot_open_configuration(const std::vector<std::string>& tried);
