#pragma once

#include "tvErrorHandler.h"

#include <mutex>

// Hands the errors of several jobs to one handler, one call at a time, so that a handler
// written for the one-job batch never sees two files at once.
class SerialErrorHandler : public tvErrorHandler {
public:
    explicit SerialErrorHandler(tvErrorHandler* handler) : handler(handler) {}

    int handleError(const char* filename, const char* moduleName, int errorNumber,
                    const char* errorText, bool flag) override;

private:
    tvErrorHandler* handler;
    std::mutex mutex;
};
