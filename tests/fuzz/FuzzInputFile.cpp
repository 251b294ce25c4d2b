/*
 * Creates one uniquely named scratch folder, then rewrites a single file in it for each input,
 * aborting the process if either step fails.
 */
#include "FuzzInputFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

FuzzInputFile::FuzzInputFile(const char* extension) {
    std::error_code error;
    std::string pattern = std::filesystem::temp_directory_path(error).string();
    if (error || pattern.empty())
        pattern = "/tmp";
    pattern += "/vornic-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!mkdtemp(pattern.data())) {
        std::perror("vornic fuzz: cannot create a scratch folder");
        std::abort();
    }
    folder = pattern;
    filePath = folder + "/input." + extension;
}

FuzzInputFile::~FuzzInputFile() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

const std::string& FuzzInputFile::write(const uint8_t* data, size_t size) {
    // "wb" truncates, so a short input keeps no tail of a longer one; fclose counts too, since
    // buffered bytes may fail only there.
    FILE* file = std::fopen(filePath.c_str(), "wb");
    // A fuzzer that silently ran on an old file would report nothing it found.
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(filePath.c_str());
        std::abort();
    }
    return filePath;
}
