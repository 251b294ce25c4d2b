// The AAC header reader on its own: an ID3v2 tag skipped, then an ADIF header or a walk over
// ADTS frame headers, measuring the stream before any decoder sees it.
#include "FuzzInputFile.h"
#include "tvAacInputModule.h"

#include <string>

namespace {
volatile size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("aac");
    const tvAacInputModule::AacStreamInfo info =
        tvAacInputModule::readAacStreamInfo(input.write(data, size).c_str());
    sink = sink + tvAacInputModule::describeStream(info).size();
    return 0;
}
