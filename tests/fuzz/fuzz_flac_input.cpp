// Whole files through the FLAC module (libFLAC's stream decoder).
#include "FuzzDecoding.h"
#include "tvFlacInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvFlacInputModule module;
    decodeFuzzInput(module, "flac", data, size);
    return 0;
}
