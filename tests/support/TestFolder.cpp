/*
 * Gives tests a scratch folder and small helpers for shell commands and files. Commands go through
 * runCommand, on which commandOutput and makeTone build, both taking exit status 0 as success. The
 * folder lives only as long as its TestFolder object, so its paths are of no use afterwards.
 */
#include "TestFolder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TestFolder::TestFolder(const std::string& name) {
    // The process id keeps test programs running side by side apart; within one process, a
    // repeated name clears the earlier folder.
    folder = (fs::temp_directory_path() / ("vornic-test-" + name + "-" + std::to_string(getpid())))
                 .string();
    fs::remove_all(folder);
    fs::create_directories(folder);
}

TestFolder::~TestFolder() {
    std::error_code ec;
    // Gives the owner back permissions a test may have removed, which could stop the deletion;
    // errors land in ec because a destructor must not throw.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    size_t count = 0;
    // Drains the pipe even when no output is wanted, so the command cannot block on a full pipe.
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        if (output)
            output->append(buffer.data(), count);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string commandOutput(const std::string& command) {
    std::string output;
    if (runCommand(command, &output) != 0)
        return "<failed: " + command + ">";
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

bool makeTone(const std::string& path, const std::string& format, double seconds) {
    const std::string command = "sox -n " + format + " '" + path + "' synth " +
                                std::to_string(seconds) + " sine 440 vol 0.5 2>&1";
    return runCommand(command) == 0 && fs::exists(path);
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string programFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

std::set<std::string> filesBelow(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    // With ec, a missing folder yields an empty set instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
