// Whole files through the Opus module (libopusfile, after our own walk over the Ogg pages).
#include "FuzzDecoding.h"
#include "tvOpusInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvOpusInputModule module;
    decodeFuzzInput(module, "opus", data, size);
    return 0;
}
