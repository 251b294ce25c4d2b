// Whole files through the AAC module: the header reader, then faad2.
#include "FuzzDecoding.h"
#include "tvAacInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvAacInputModule module;
    decodeFuzzInput(module, "aac", data, size);
    return 0;
}
