/*
 * Reads a regular file at any offset, with pread, so no file position has to be kept. Small reads
 * are put together from a few cached blocks, while reads of a block or more go straight into the
 * caller's buffer. Even a read changes the cache without a lock, so one object must not be used by
 * two threads at once.
 */
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::InputFile() = default;

InputFile::~InputFile() {
    close();
}

bool InputFile::open(const std::string& name) {
    // Closing first means a failed open leaves the object closed, not on the previous file.
    close();
    // Without O_NONBLOCK, opening a pipe waits for its writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    // The check is made on the descriptor, so it concerns the very file that was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    descriptor = fd;
    fileName = name;
    fileSize = info.st_size;
    return true;
}

void InputFile::close() {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
    fileName.clear();
    fileSize = 0;
    // Blocks are known only by index, so one left valid would serve the old file's bytes for the
    // next file. The buffers stay allocated for reuse.
    for (Block& held : blocks) {
        held.index = -1;
        held.filled = 0;
    }
}

const InputFile::Block* InputFile::block(int64_t index) {
    // Looks for the block and, in the same pass, for the slot used longest ago; slots not yet used
    // have lastUse 0 and go first.
    Block* oldest = &blocks[0];
    for (Block& held : blocks) {
        if (held.index == index) {
            held.lastUse = ++uses;
            return &held;
        }
        if (held.lastUse < oldest->lastUse)
            oldest = &held;
    }
    if (!oldest->bytes)
        oldest->bytes = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
    // Invalid until the read succeeds; otherwise a failed read would leave overwritten bytes under
    // the old index.
    oldest->index = -1;
    size_t filled = 0;
    const int64_t start = index * int64_t(blockSize);
    // Up to the size taken at the start; a file that grows since is read as it was.
    const size_t wanted = size_t(std::clamp<int64_t>(fileSize - start, 0, int64_t(blockSize)));
    while (filled < wanted) {
        const ssize_t got = ::pread(descriptor, oldest->bytes.get() + filled, wanted - filled,
                                    off_t(start + int64_t(filled)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return nullptr;
        if (got == 0)
            break;
        filled += size_t(got);
    }
    oldest->index = index;
    oldest->filled = filled;
    oldest->lastUse = ++uses;
    return oldest;
}

int64_t InputFile::read(int64_t offset, void* into, size_t count) {
    if (descriptor < 0 || offset < 0)
        return -1;
    auto* target = static_cast<unsigned char*>(into);
    size_t copied = 0;
    // Large reads (audio data) go straight to the file; only small ones are worth keeping.
    if (count >= blockSize) {
        while (copied < count) {
            const ssize_t got =
                ::pread(descriptor, target + copied, count - copied, off_t(offset + copied));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return copied ? int64_t(copied) : -1;
            if (got == 0)
                break;
            copied += size_t(got);
        }
        return int64_t(copied);
    }
    while (copied < count) {
        const int64_t position = offset + int64_t(copied);
        const Block* held = block(position / int64_t(blockSize));
        if (!held)
            return copied ? int64_t(copied) : -1;
        const size_t within = size_t(position % int64_t(blockSize));
        // Past the held bytes is the end of the file; going on would make the subtraction below
        // wrap around.
        if (within >= held->filled)
            break;
        // Four bytes from offset 8190 take two from block 0 and two from block 1.
        const size_t piece = std::min(count - copied, held->filled - within);
        std::memcpy(target + copied, held->bytes.get() + within, piece);
        copied += piece;
    }
    return int64_t(copied);
}
