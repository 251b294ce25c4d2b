#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The fuzzer's bytes as a file on disk, for the parsers and decoders that read files by name.
// The file lives in a scratch folder of this process under TMPDIR and is rewritten for each
// input; the folder goes when the process ends normally (after a crash it stays, with the
// crashing input in it).
class FuzzInputFile {
public:
    // extension without the dot, e.g. "mp3": some libraries pick their reader by it.
    explicit FuzzInputFile(const char* extension);
    ~FuzzInputFile();
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Replaces the file's contents; returns its path.
    const std::string& write(const uint8_t* data, size_t size);
    const std::string& path() const { return filePath; }

private:
    std::string folder;
    std::string filePath;
};
