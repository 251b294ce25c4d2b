#pragma once

#include "tvDynamicLibrary.h"
#include "tvInputModule.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// FLAC through libFLAC's stream decoder. The library's blocks (often 4096 frames) are
// buffered and handed on in portions of 576 frames at the stream's own width: 8, 16 or 24
// bits, other widths shifted up to the next of these (or to 32 bits). The buffer keeps the
// library's per-channel 32-bit words, which the sample container converts straight to the
// encoder's format.
class tvFlacInputModule : public tvInputModule {
public:
    tvFlacInputModule();
    ~tvFlacInputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    void getVersionString(std::string& version, int special) override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

private:
    // The libFLAC functions this module calls, resolved once per instance.
    struct FlacFunctions {
        bool load();

        tvDynamicLibrary library;
        decltype(&FLAC__stream_decoder_new) decoderNew = nullptr;
        decltype(&FLAC__stream_decoder_delete) decoderDelete = nullptr;
        decltype(&FLAC__stream_decoder_init_file) initFile = nullptr;
        decltype(&FLAC__stream_decoder_process_until_end_of_metadata) processUntilEndOfMetadata =
            nullptr;
        decltype(&FLAC__stream_decoder_process_single) processSingle = nullptr;
        decltype(&FLAC__stream_decoder_get_state) getState = nullptr;
        decltype(&FLAC__stream_decoder_finish) finish = nullptr;
        decltype(&FLAC__stream_decoder_set_md5_checking) setMd5Checking = nullptr;
    };

    // Handed to the library as client data: STREAMINFO and the decoded frames waiting to be
    // handed on (channel by channel, channel k from samples[k * capacity + firstFrame] on).
    struct FlacClientData {
        unsigned minBlockSize = 0;
        unsigned maxBlockSize = 0;
        unsigned minFrameSize = 0;
        unsigned maxFrameSize = 0;
        unsigned sampleRate = 0;
        unsigned channels = 0;
        unsigned bitsPerSample = 0;
        uint64_t totalSamples = 0;
        unsigned char md5sum[16] = {};
        bool hasStreamInfo = false;

        std::vector<int32_t> samples;
        size_t capacity = 0; // frames per channel
        size_t firstFrame = 0;
        size_t framesBuffered = 0;
        uint64_t lengthMilliseconds = 0;
        bool errorFlag = false;
    };

    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder* decoder,
                                                        const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[],
                                                        void* clientData);
    static void metadataCallback(const FLAC__StreamDecoder* decoder,
                                 const FLAC__StreamMetadata* metadata, void* clientData);
    static void errorCallback(const FLAC__StreamDecoder* decoder,
                              FLAC__StreamDecoderErrorStatus status, void* clientData);

    void releaseDecoder();
    int bitrate() const;

    FlacFunctions flac;
    FLAC__StreamDecoder* decoder = nullptr;
    std::unique_ptr<FlacClientData> client;
    bool opened = false; // initInput succeeded and the input is not closed yet
    bool streamEnded = false;
    bool md5Checked = false; // the signature is compared once, when the stream has ended
    uint64_t fileSize = 0;
    uint64_t framesDelivered = 0;
    std::vector<const int32_t*> portion; // each channel's first frame to hand on
};
