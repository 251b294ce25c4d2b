/*
 * Runs loudgain once over all the files in the given order and turns its table into values, so
 * album analysis sees the files together. Rows keep their order in the result.
 */
#include "LoudgainValues.h"

#include "TestFiles.h"
#include "TestFolder.h"

#include <sstream>

std::vector<LoudgainValues> loudgainValuesOf(const std::vector<std::string>& files, bool album,
                                             int* status) {
    std::string command = std::string("loudgain -q -O") + (album ? " -a" : "");
    for (const std::string& file : files)
        command += " " + shellQuoted(file);
    std::string output;
    // Error output is dropped, so messages cannot mix with the table.
    const int exitStatus = runCommand(command + " 2>/dev/null", &output);
    if (status)
        *status = exitStatus;
    std::vector<LoudgainValues> values;
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line); // column names
    while (std::getline(lines, line)) {
        std::vector<std::string> columns;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            columns.push_back(cell);
        // Column 1 is the loudness and column 3 the peak; shorter lines are skipped.
        if (columns.size() > 3)
            values.push_back({std::stod(columns[1]), std::stod(columns[3])});
    }
    return values;
}
