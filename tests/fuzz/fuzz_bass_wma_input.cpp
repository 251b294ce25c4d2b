// Whole files named .wma through the BASS module: the layer's FFmpeg streams and the WMA add-on.
#include "FuzzDecoding.h"
#include "tvBassInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvBassInputModule module;
    decodeFuzzInput(module, "wma", data, size);
    return 0;
}
