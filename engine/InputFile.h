#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A file opened once and read by several readers in turn: the module choice, the decoder's
// header parser and the tag reader. The size is taken once, and the blocks read lately are
// kept, so a header that the next reader parses again costs no system call.
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a plain file for reading; false for anything else (a folder, a pipe, a device),
    // which readers then open by name as before.
    bool open(const std::string& name);
    void close();
    bool isOpen() const { return descriptor >= 0; }
    const std::string& name() const { return fileName; }
    int64_t size() const { return fileSize; }

    // Copies up to count bytes from offset; the number copied, short at the end of the file,
    // -1 on a read error.
    int64_t read(int64_t offset, void* into, size_t count);

private:
    static constexpr size_t blockSize = 8 * 1024;
    static constexpr int blockCount = 4;
    struct Block {
        int64_t index = -1; // which blockSize piece of the file is held
        size_t filled = 0;
        uint64_t lastUse = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };

    const Block* block(int64_t index);

    int descriptor = -1;
    std::string fileName;
    int64_t fileSize = 0;
    Block blocks[blockCount];
    uint64_t uses = 0;
};
