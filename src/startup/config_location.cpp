// SPDX-License-Identifier: MIT
#include "startup/config_location.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/files.h"

namespace {
bool exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

std::string with_extension(const std::string& path, const char* extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "." + extension;
    return path.substr(0, dot + 1) + extension;
}

ConfigurationPlaces configuration_places_for(const std::string& program) {
    ConfigurationPlaces places;
    places.program = program;
    places.explicit_config = environment("QVNODE_CONFIG");
    // Named in full, as messages show it and relative NODELIST paths need.
    char full[PATH_MAX];
    if (!places.explicit_config.empty() && places.explicit_config[0] != '/' &&
        truename(places.explicit_config.c_str(), full, sizeof full))
        places.explicit_config = full;
    places.xdg_config_home = environment("XDG_CONFIG_HOME");
    places.home = environment("HOME");
    return places;
}

ConfigurationFiles locate_configuration(const ConfigurationPlaces& places) {
    ConfigurationFiles files;
    if (!places.explicit_config.empty()) {
        files.tried.push_back(places.explicit_config);
    } else {
        files.tried.push_back(with_extension(places.program, "cfg"));
        // A relative XDG_CONFIG_HOME is to be ignored, as an unset one.
        std::string user_dir;
        if (!places.xdg_config_home.empty() && places.xdg_config_home[0] == '/')
            user_dir = places.xdg_config_home;
        else if (!places.home.empty())
            user_dir = places.home + "/.config";
        if (!user_dir.empty()) files.tried.push_back(user_dir + "/qvnode/qvnode.cfg");
        files.tried.push_back(places.system_dir + "/qvnode.cfg");
    }
    files.config = files.tried.front();
    for (const std::string& place : files.tried) {
        if (exists(place)) {
            files.config = place;
            files.found = true;
            break;
        }
    }
    files.colours = with_extension(files.config, "clr");
    return files;
}

Failure cannot_open_configuration(const std::vector<std::string>& tried) {
    Failure failure = failure_of(4, {"Cannot open file"});
    failure.what = "Cannot open file ";
    for (std::size_t i = 0; i < tried.size(); ++i) {
        failure.lines.push_back(tried[i]);
        failure.what += (i == 0 ? "" : i + 1 == tried.size() ? " or " : ", ") + tried[i];
    }
    return failure;
}
