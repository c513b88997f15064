// SPDX-License-Identifier: MIT
// Runs arbitrary bytes through the configuration reading, the configuration
// grammar under every flags word, and the command line.
// Input: one flags byte, then the configuration text, a NUL byte, and the
// command-line arguments separated by line feeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/grammar.h"
#include "config/program_grammars.h"
#include "config/startup_input.h"
#include "core/settings.h"

namespace {

void check_message() {
    if (std::strlen(grammar_error_text()) >= 128) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    reset_configured_settings();
    ParseFlags flags = data[0] & 0x3F;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = rest.find('\0');
    std::string config = rest.substr(0, split);
    std::string arguments = split == std::string::npos ? "" : rest.substr(split + 1);

    // The first line as one text, whatever its length, under the flags byte.
    std::string line = config.substr(0, config.find('\n'));
    grammar_parse(config_grammar, &flags, line.c_str());
    check_message();

    if (!config.empty()) {
        std::FILE* file = fmemopen(config.data(), config.size(), "rb");
        if (file) {
            read_configuration(file, "fuzz.cfg");
            std::fclose(file);
            check_message();
        }
    }

    std::vector<std::string> words;
    for (std::size_t at = 0; at <= arguments.size() && !arguments.empty();) {
        std::size_t end = arguments.find('\n', at);
        if (end == std::string::npos) end = arguments.size();
        words.push_back(arguments.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv{const_cast<char*>("qvnode")};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    apply_command_line(static_cast<int>(argv.size() - 1), argv.data());
    check_message();
    return 0;
}
