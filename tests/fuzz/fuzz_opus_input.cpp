// Whole files through the Opus module (libopusfile, after our own walk over the Ogg pages).
#include "FuzzDecoding.h"
#include "tvOpusInputModule.h"

// libopusfile 0.12 keeps the comments it parsed from a link when it then refuses the file
// for its granule positions (opusdec leaks the same 167 bytes on that file). The library has
// no frame pointers, so its own frame is all the report names; a module that forgot op_free
// would still be reported through libogg's page buffer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libopusfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvOpusInputModule module;
    decodeFuzzInput(module, "opus", data, size);
    return 0;
}
