/*
 * Keeps the process-wide disc record in a function-local static.
 */
#include "CCDInfo.h"

CCDInfo& getCDInfo() {
    static CCDInfo info;
    return info;
}
