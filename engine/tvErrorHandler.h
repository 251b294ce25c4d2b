#pragma once

// Decides what a job does when a step fails. Answers: 1 skip this file, 2 stop the batch,
// anything else carry on. flag is false for module errors and true for the failure to move
// a CD temporary file, where only the answer 2 has an effect, and for a playlist line that
// cannot be written (module name "Playlist"), where the file itself is converted and no
// answer has an effect.
class tvErrorHandler {
public:
    enum Answer { carryOn = 0, skipFile = 1, stopBatch = 2 };

    virtual ~tvErrorHandler() = default;
    virtual int handleError(const char* filename, const char* moduleName, int errorNumber,
                            const char* errorText, bool flag) = 0;
};
