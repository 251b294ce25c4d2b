#pragma once

#include <sys/resource.h>

// Lowers the file size limit of this process while it lives, so that writes fail as on a full
// disk (SIGXFSZ is ignored, so the write returns short instead of killing the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isApplied() const { return applied; }

private:
    rlimit saved{};
    bool applied = false;
    void (*previousHandler)(int) = nullptr;
};
