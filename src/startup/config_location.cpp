#include "startup/config_location.h"

#include <cstdlib>
#include <sys/stat.h>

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

std::string cannot_open_configuration_text(const std::vector<std::string>& tried) {
    std::string text = "  \r  Cannot open file  \r";
    for (const std::string& place : tried) text += "  " + place + "  \r";
    return text + "  ";
}
