/*
 * Forwards each error under a lock held until the handler returns, so the handler must not call
 * back into this object.
 */
#include "SerialErrorHandler.h"

int SerialErrorHandler::handleError(const char* filename, const char* moduleName, int errorNumber,
                                    const char* errorText, bool flag) {
    std::lock_guard<std::mutex> guard(mutex);
    return handler->handleError(filename, moduleName, errorNumber, errorText, flag);
}
