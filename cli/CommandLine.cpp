/*
 * Turns the argument vector into a filled CommandLine, or into one error text at the first
 * mistake. The parser walks the words from left to right, separates input files from options, and
 * looks options up in a table whose rows either name a bool member to set or a function that
 * checks and stores the value. These functions write straight into the object, so after a failure
 * it is partly filled and only the error text counts. Rules that involve several options are
 * checked once at the end, when their order on the line no longer matters.
 */
#include "CommandLine.h"

#include "SettingsVariable.h"
#include "tvModuleBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace {

// The formats --to takes, in the order the usage lists them, and the modules that write them.
struct OutputFormat {
    const char* name;
    int moduleID;
};
// One row serves three places: the lookup of --to, its error message and the usage text. Names are
// compared exactly, so "MP3" is not found.
constexpr OutputFormat outputFormats[] = {
    {"mp3", moduleLameOutput},    {"ogg", moduleOggVorbisOutput}, {"wav", moduleWaveOutput},
    {"wma", moduleBassWmaOutput}, {"aac", moduleAacOutput},       {"opus", moduleOpusOutput},
    {"flac", moduleFlacOutput},   {"m4a", moduleM4aOutput}};

// The format names in a row: lastSeparator goes before the last one.
std::string formatNames(const char* separator, const char* lastSeparator) {
    std::string names;
    for (const OutputFormat& format : outputFormats) {
        // Comparing addresses finds the last row, which works because the loop variable is a
        // reference into the table. With ", " and " or " the result ends in "flac or m4a".
        if (!names.empty())
            names += &format == std::end(outputFormats) - 1 ? lastSeparator : separator;
        names += format.name;
    }
    return names;
}

// Takes the text only when strtol consumes all of it: "-3" passes, "12x" does not. On failure
// value keeps what it had.
bool parseInt(const std::string& text, int& value) {
    // strtol stops at the terminator of an empty text and returns 0, which would otherwise pass as
    // a valid number.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not reset it, so an older error would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The INT limits matter where long is wider than int: 3000000000 fits a 64-bit long, but the
    // conversion to int would change it.
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = int(parsed);
    return true;
}

// The options that take a value; each stores it or says why it cannot.
bool takeFormat(CommandLine& command, const std::string& value, std::string& error) {
    // Kept as text besides the module ID: isComplete tests it to see whether --to was given, and
    // main.cpp names it when no such module is available.
    command.format = value;
    for (const OutputFormat& format : outputFormats)
        if (value == format.name) {
            command.outputModuleID = format.moduleID;
            return true;
        }
    error = "unknown format '" + value + "' (" + formatNames(", ", " or ") + ")";
    return false;
}

bool takeOutputDir(CommandLine& command, const std::string& value, std::string& error) {
    command.outputDir = value;
    // An empty outputDir stands for the current folder, so "--output-dir=" would otherwise pass as
    // if the option had not been given.
    if (value.empty()) {
        error = "the output folder is empty";
        return false;
    }
    return true;
}

bool takeSetting(CommandLine& command, const std::string& assignment, std::string& error) {
    const size_t equals = assignment.find('=');
    // Without a '=' the length is npos and the whole text becomes the name. The npos test below
    // refuses that case before equals + 1 is used. Only the first '=' splits, so "NAME=1=2" fails
    // as a number.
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
    // Appended, not replaced: repeated settings keep their order, and applyOptions hands them on
    // in that order.
    command.settings.emplace_back(row->id, number);
    return true;
}

// The name is later joined to the output folder. An absolute name would replace that folder in the
// join, and one with a slash could lead elsewhere, so both are refused by looking for '/'.
bool takePlaylist(CommandLine& command, const std::string& value, std::string& error) {
    command.playlist = value;
    // "." and ".." name the output folder and its parent, never a file.
    if (value.empty() || value.find('/') != std::string::npos || value == "." || value == "..") {
        error = "--playlist takes a file name without a folder";
        return false;
    }
    return true;
}

bool takeNamePattern(CommandLine& command, const std::string& value, std::string& error) {
    command.namePattern = value;
    if (value.empty()) {
        error = "the name pattern is empty";
        return false;
    }
    return true;
}

// Reached from takeTree for the "--tree=BASE" form. An empty treeBase together with tree means
// that no base was given, so "--tree=" is refused here instead of acting like a bare --tree.
bool takeTreeBase(CommandLine& command, const std::string& value, std::string& error) {
    command.tree = true;
    command.treeBase = value;
    if (value.empty()) {
        error = "the tree's base folder is empty";
        return false;
    }
    return true;
}

bool takeExisting(CommandLine& command, const std::string& value, std::string& error) {
    // The two arrays are read with the same index and must keep the same order and length. The
    // word "rename" selects keepBoth.
    const char* names[] = {"overwrite", "skip", "rename", "newer"};
    const int values[] = {ExistingOutput::overwrite, ExistingOutput::skip, ExistingOutput::keepBoth,
                          ExistingOutput::newer};
    for (size_t i = 0; i < std::size(names); ++i)
        if (value == names[i]) {
            command.existing = values[i];
            return true;
        }
    error = "--existing takes overwrite, skip, rename or newer";
    return false;
}

bool takeCopyFiles(CommandLine& command, const std::string& value, std::string& error) {
    command.copyFiles = true;
    command.sideFilePatterns = value;
    // An empty value and one made only of spaces both give npos, so at least one character of a
    // pattern is required.
    if (value.find_first_not_of(' ') == std::string::npos) {
        error = "--copy-files takes file name patterns";
        return false;
    }
    return true;
}

bool takeJobs(CommandLine& command, const std::string& value, std::string& error) {
    // Negative numbers are refused because -1 in jobs means that the option was not given. 0 is a
    // valid request and is passed on.
    if (!parseInt(value, command.jobs) || command.jobs < 0) {
        error = "-j takes the number of files to convert at once (0: one per core)";
        return false;
    }
    return true;
}

// Each row sets either flag or take and leaves the other null. The parser tests take first and
// otherwise uses flag unchecked, so a row with neither must not be added.
struct Option {
    const char* shortName; // null: long name only
    const char* longName;
    bool CommandLine::*flag; // set by an option without a value
    bool (*take)(CommandLine& command, const std::string& value, std::string& error);
    bool ignoresInlineValue = false; // "--help=..." still asks for the help
};

// "--tree" is missing on purpose: its value is optional, which neither kind of row can express, so
// the parser handles it before the lookup.
constexpr Option options[] = {
    {"-t", "--to", nullptr, takeFormat},
    {"-o", "--output-dir", nullptr, takeOutputDir},
    {nullptr, "--set", nullptr, takeSetting},
    {nullptr, "--playlist", nullptr, takePlaylist},
    {"-n", "--no-overwrite", &CommandLine::noOverwrite, nullptr},
    {"-i", "--info", &CommandLine::info, nullptr},
    {nullptr, "--modules", &CommandLine::modules, nullptr},
    {"-q", "--quiet", &CommandLine::quiet, nullptr},
    {"-h", "--help", &CommandLine::help, nullptr, true},
    {nullptr, "--name", nullptr, takeNamePattern},
    {nullptr, "--existing", nullptr, takeExisting},
    {nullptr, "--plan", &CommandLine::plan, nullptr},
    {nullptr, "--copy-files", nullptr, takeCopyFiles},
    {nullptr, "--trash-source", &CommandLine::trashSource, nullptr},
    {"-j", "--jobs", nullptr, takeJobs},
    {nullptr, "--replaygain-scan", &CommandLine::replayGainScan, nullptr},
    {nullptr, "--album", &CommandLine::album, nullptr},
};

// --tree takes its base folder only as --tree=BASE or when the next word is a folder, so
// that "--tree FILE..." still reads every file.
bool takeTree(CommandLine& command, int argc, char** argv, int& i, bool hasInlineValue,
              const std::string& value, std::string& error) {
    if (hasInlineValue)
        return takeTreeBase(command, value, error);
    command.tree = true;
    std::error_code ec;
    // i is the parser's own loop index, so advancing it consumes the folder name. The dash test
    // keeps a following option from being swallowed, even if a folder has that name. The
    // error_code form makes a failed lookup count as "not a folder" instead of throwing.
    if (i + 1 < argc && argv[i + 1][0] != '-' && std::filesystem::is_directory(argv[i + 1], ec))
        command.treeBase = argv[++i];
    return true;
}

// Compares whole names, so short options can neither be bundled nor carry an attached value: "-qn"
// and "-j4" are both unknown.
const Option* findOption(const std::string& name) {
    for (const Option& option : options)
        if ((option.shortName && name == option.shortName) || name == option.longName)
            return &option;
    return nullptr;
}

// Whether the options say enough to run.
bool isComplete(const CommandLine& command, std::string& error) {
    // These two requests need no input, so they pass before the tests for files and format.
    if (command.help || command.modules)
        return true;
    if (command.files.empty()) {
        error = "no input files";
        return false;
    }
    if (command.album && !command.replayGainScan) {
        error = "--album goes with --replaygain-scan";
        return false;
    }
    // Showing information and scanning loudness write no converted file, so they need no format.
    if (!command.info && !command.replayGainScan && command.format.empty()) {
        error = "choose the output format with --to";
        return false;
    }
    // existing is -1 when not given. "--no-overwrite" with "--existing skip" asks for the same
    // thing twice and passes.
    if (command.noOverwrite && command.existing >= 0 && command.existing != ExistingOutput::skip) {
        error = "--no-overwrite and --existing disagree";
        return false;
    }
    return true;
}

} // namespace

const char* CommandLine::usage() {
    // Built on the first call because the format list is joined at run time, and static so that
    // the returned pointer stays valid afterwards.
    static const std::string text =
        "usage: vornic-convert [options] FILE...\n"
        "  -t, --to FORMAT       " +
        formatNames(" | ", " | ") +
        "\n"
        "  -o, --output-dir DIR  output folder (default: the current folder)\n"
        "  -n, --no-overwrite    skip files whose output exists\n"
        "      --set NAME=VALUE  a settings variable by its table name (repeatable)\n"
        "      --playlist NAME   append each finished file's name to DIR/NAME\n"
        "  -i, --info            print one JSON object per file instead of converting\n"
        "      --modules         list the available input and output modules\n"
        "  -q, --quiet           no progress display\n"
        "      --name PATTERN    output names from tags: <artist> <albumartist> <album> <title>\n"
        "                        <track> <disc> <year> <genre> <filename> <folder>; '/' makes\n"
        "                        folders, e.g. \"<albumartist>/<album>/<track> <title>\"\n"
        "      --tree [BASE]     mirror the source folders below BASE (default: the deepest\n"
        "                        folder common to the files) in the output folder\n"
        "      --existing RULE   existing outputs: overwrite | skip | rename | newer\n"
        "      --plan            print one JSON line per file: input, output, skipped;\n"
        "                        convert nothing\n"
        "      --copy-files PATTERNS  copy matching files (e.g. \"cover.jpg *.png\") from each\n"
        "                        source folder to its output folder\n"
        "      --trash-source    move each converted source to the desktop trash\n"
        "  -j, --jobs N          convert N files at once (default: one per core;\n"
        "                        1: one after the other)\n"
        "      --replaygain-scan [--album]  measure the files' loudness and write their\n"
        "                        ReplayGain tags in place (album tags with --album); print\n"
        "                        one JSON line per file; the audio is not changed\n"
        "  -h, --help            this text\n";
    return text.c_str();
}

bool CommandLine::parse(int argc, char** argv, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty word count as files, as does every word after "--", which is how
        // a file name that starts with a dash gets through.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        // Long options may carry their value after "="; others take the next argument.
        std::string name = arg, value;
        // Only names that start with "--" are split, at the first '='. "--set=NAME=5" gives the
        // name "--set" and the value "NAME=5", while "-o=dir" stays whole and is unknown.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const bool hasInlineValue = equals != std::string::npos;
        if (hasInlineValue) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }

        if (name == "--") {
            optionsEnded = true;
            continue;
        }
        if (name == "--tree") {
            if (!takeTree(*this, argc, argv, i, hasInlineValue, value, error))
                return false;
            continue;
        }
        const Option* option = findOption(name);
        if (!option) {
            error = "unknown option " + name;
            return false;
        }
        if (!option->take) {
            // The arrow binds tighter than the member pointer operator, so this reads the row's
            // flag first and then sets that member of this object.
            this->*option->flag = true;
            if (hasInlineValue && !option->ignoresInlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            continue;
        }
        if (!hasInlineValue) {
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like: "-o -q" makes "-q" the output folder
            // and does not set quiet.
            value = argv[++i];
        }
        if (!option->take(*this, value, error))
            return false;
    }
    return isComplete(*this, error);
}
