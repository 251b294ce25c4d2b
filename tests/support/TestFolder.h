#pragma once

#include <set>
#include <string>
#include <vector>

// A scratch folder of one test, removed again when the test ends.
class TestFolder {
public:
    explicit TestFolder(const std::string& name);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return folder; }
    std::string file(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

// Runs a shell command; returns its exit status and, when wanted, its standard output.
int runCommand(const std::string& command, std::string* output = nullptr);
// What a shell command printed, without its last line break; "<failed: COMMAND>" when it
// failed, so that an expectation on the text shows which command it was.
std::string commandOutput(const std::string& command);

// Writes a sine tone with sox; format is sox's output options, e.g. "-r 44100 -c 2 -b 16".
bool makeTone(const std::string& path, const std::string& format, double seconds);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
// The lines of a text file, without their line breaks.
std::vector<std::string> readLines(const std::string& path);

// Every file below folder (links and folders left out), as paths relative to it.
std::set<std::string> filesBelow(const std::string& folder);

// The folder that holds the built programs (the test program's own folder).
std::string programFolder();
