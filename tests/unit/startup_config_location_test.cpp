// SPDX-License-Identifier: MIT
// Where the configuration and colour files are looked for, and in which order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/startup_input.h"
#include "core/settings.h"
#include "startup/config_location.h"
#include "ui/screensaver.h"

namespace fs = std::filesystem;

namespace {

class ConfigLocation : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvnode-where-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        places.program = root + "/bin/qvnode";
        places.xdg_config_home = root + "/xdg";
        places.home = root + "/home";
        places.system_dir = root + "/etc/qvnode";
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root, error);
    }
    void make(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "; configuration\n";
    }

    std::string root;
    ConfigurationPlaces places;
};

TEST_F(ConfigLocation, FirstPlaceThatExistsWins) {
    const std::string beside = root + "/bin/qvnode.cfg";
    const std::string user = root + "/xdg/qvnode/qvnode.cfg";
    const std::string system = root + "/etc/qvnode/qvnode.cfg";
    const std::vector<std::string> all = {beside, user, system};
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    };
    const Case cases[] = {
        {{beside, user, system}, beside},
        {{user, system}, user},
        {{system}, system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const std::string& path : all) fs::remove(path);
        for (const std::string& path : c.existing) make(path);
        ConfigurationFiles files = locate_configuration(places);
        EXPECT_TRUE(files.found);
        EXPECT_EQ(files.config, c.expected);
        EXPECT_EQ(files.colours, with_extension(c.expected, "clr"));
    }
}

TEST_F(ConfigLocation, NoneFoundNamesEveryPlaceTried) {
    ConfigurationFiles files = locate_configuration(places);
    EXPECT_FALSE(files.found);
    const std::vector<std::string> tried = {
        root + "/bin/qvnode.cfg", root + "/xdg/qvnode/qvnode.cfg", root + "/etc/qvnode/qvnode.cfg"};
    EXPECT_EQ(files.tried, tried);
    EXPECT_EQ(files.config, tried[0]);
    const Failure failure = cannot_open_configuration(files.tried);
    EXPECT_EQ(window_text(failure), "  \r  Cannot open file  \r  " + tried[0] + "  \r  " +
                                        tried[1] + "  \r  " + tried[2] + "  \r  ");
    EXPECT_EQ(error_line(failure),
              "qvnode: Cannot open file " + tried[0] + ", " + tried[1] + " or " + tried[2]);
}

TEST_F(ConfigLocation, UserDirectoryFallsBackToHome) {
    // Unset or relative: ~/.config, as the XDG rules say.
    for (const std::string xdg : {"", "relative/dir"}) {
        SCOPED_TRACE(xdg);
        places.xdg_config_home = xdg;
        ConfigurationFiles files = locate_configuration(places);
        ASSERT_EQ(files.tried.size(), 3u);
        EXPECT_EQ(files.tried[1], root + "/home/.config/qvnode/qvnode.cfg");
    }
    places.xdg_config_home.clear();
    places.home.clear();
    EXPECT_EQ(locate_configuration(places).tried.size(), 2u) << "no user directory at all";
}

TEST_F(ConfigLocation, ExplicitFileIsTheOnlyChoice) {
    make(root + "/bin/qvnode.cfg");
    places.explicit_config = root + "/mine/browse.conf";
    ConfigurationFiles files = locate_configuration(places);
    EXPECT_FALSE(files.found) << "not replaced by the file beside the program";
    EXPECT_EQ(files.tried, std::vector<std::string>{places.explicit_config});

    make(places.explicit_config);
    files = locate_configuration(places);
    EXPECT_TRUE(files.found);
    EXPECT_EQ(files.config, places.explicit_config);
    EXPECT_EQ(files.colours, root + "/mine/browse.clr");

    places.explicit_config = root + "/mine.d/config";
    make(places.explicit_config);
    EXPECT_EQ(locate_configuration(places).colours, root + "/mine.d/config.clr")
        << "a dot in a directory name is no extension";
}

TEST_F(ConfigLocation, EnvironmentGivesThePlaces) {
    ::setenv("QVNODE_CONFIG", "/x/y.cfg", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("HOME", "/home/sysop", 1);
    ConfigurationPlaces from_environment = configuration_places_for("/usr/bin/qvnode");
    EXPECT_EQ(from_environment.explicit_config, "/x/y.cfg");
    EXPECT_EQ(from_environment.xdg_config_home, "/cfg");
    EXPECT_EQ(from_environment.home, "/home/sysop");
    EXPECT_EQ(from_environment.system_dir, "/etc/qvnode");
    ::unsetenv("QVNODE_CONFIG");
    EXPECT_EQ(configuration_places_for("/usr/bin/qvnode").explicit_config, "");
}

// The commented example that is installed with the documentation reads as a
// configuration as it stands.
TEST(ExampleConfiguration, Parses) {
    const std::string example = std::string(QV_SOURCE_DIR) + "/doc/qvnode.cfg.example";
    std::optional<StartupFailure> failure = read_configuration_file(example.c_str());
    EXPECT_FALSE(failure) << (failure ? window_text(*failure) : "");
    EXPECT_STREQ(settings.nodelist_directory, "/home/sysop/fido/nodelist/");
    EXPECT_EQ(settings.screensaverTimeout, 300);
}

} // namespace
