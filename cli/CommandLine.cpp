#include "CommandLine.h"

#include "SettingsVariable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool parseInt(const std::string& text, int& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = int(parsed);
    return true;
}

} // namespace

const char* CommandLine::usage() {
    return "usage: vornic-convert [options] FILE...\n"
           "  -t, --to FORMAT       mp3 | ogg | wav | wma | aac\n"
           "  -o, --output-dir DIR  output folder (default: the current folder)\n"
           "  -n, --no-overwrite    skip files whose output exists\n"
           "      --set NAME=VALUE  a settings variable by its table name (repeatable)\n"
           "      --playlist NAME   append each finished file's name to DIR/NAME\n"
           "  -i, --info            print one JSON object per file instead of converting\n"
           "      --modules         list the available input and output modules\n"
           "  -q, --quiet           no progress display\n"
           "  -h, --help            this text\n";
}

bool CommandLine::parse(int argc, char** argv, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                hasInlineValue = true;
            }
        }
        auto takeValue = [&](std::string& into) {
            if (hasInlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        auto noValue = [&] {
            if (hasInlineValue)
                error = "option " + name + " takes no value";
            return !hasInlineValue;
        };

        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-t" || name == "--to") {
            if (!takeValue(format))
                return false;
            if (format != "mp3" && format != "ogg" && format != "wav" && format != "wma" &&
                format != "aac") {
                error = "unknown format '" + format + "' (mp3, ogg, wav, wma or aac)";
                return false;
            }
        } else if (name == "-o" || name == "--output-dir") {
            if (!takeValue(outputDir))
                return false;
            if (outputDir.empty()) {
                error = "the output folder is empty";
                return false;
            }
        } else if (name == "--set") {
            std::string assignment;
            if (!takeValue(assignment))
                return false;
            const size_t equals = assignment.find('=');
            const std::string variable = assignment.substr(0, equals);
            const SettingsVariable* row = findSettingsVariable(variable.c_str());
            int number = 0;
            if (equals == std::string::npos || !row) {
                error = "unknown settings variable in --set " + assignment;
                return false;
            }
            if (!parseInt(assignment.substr(equals + 1), number)) {
                error = "--set " + assignment + ": the value must be a whole number";
                return false;
            }
            settings.emplace_back(row->id, number);
        } else if (name == "--playlist") {
            if (!takeValue(playlist))
                return false;
            // "." and ".." name the output folder and its parent, never a file.
            if (playlist.empty() || playlist.find('/') != std::string::npos || playlist == "." ||
                playlist == "..") {
                error = "--playlist takes a file name without a folder";
                return false;
            }
        } else if (name == "-n" || name == "--no-overwrite") {
            noOverwrite = true;
            if (!noValue())
                return false;
        } else if (name == "-i" || name == "--info") {
            info = true;
            if (!noValue())
                return false;
        } else if (name == "--modules") {
            modules = true;
            if (!noValue())
                return false;
        } else if (name == "-q" || name == "--quiet") {
            quiet = true;
            if (!noValue())
                return false;
        } else if (name == "-h" || name == "--help") {
            help = true;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (help || modules)
        return true;
    if (files.empty()) {
        error = "no input files";
        return false;
    }
    if (!info && format.empty()) {
        error = "choose the output format with --to";
        return false;
    }
    return true;
}
