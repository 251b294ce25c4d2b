// Opening a file as MPEG audio without decoding it: the search for the first audio frame
// behind an ID3v2 tag and a Xing/Info frame, and the confirmation of the stream.
#include "FuzzInputFile.h"
#include "tvMadMpegInputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <string>

namespace {
// Unsigned: it adds up over millions of inputs.
volatile unsigned sink = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("mp3");
    tvMadMpegInputModule module;
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    if (module.initInput(input.write(data, size).c_str(), settings, trackInfo, samples) == 0) {
        std::string description;
        module.getDescription(description);
        int channels = 0, bitrate = 0, length = 0, samplerate = 0;
        module.getInfo(channels, bitrate, length, samplerate);
        sink = sink + unsigned(channels) + unsigned(bitrate) + unsigned(length) +
               unsigned(samplerate) + unsigned(description.size());
    }
    module.closeInput();
    return 0;
}
