#pragma once

#include "tvDynamicLibrary.h"
#include "tvOutputModule.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TagPicture;

// FLAC through libFLAC's stream encoder: compression level and verification from the settings
// variables, the source's bit depth kept (8, 16 or 24 bits; deeper and floating-point sources
// are quantised to 24 bits), an MD5 signature, the tags as a VORBIS_COMMENT block and the
// pictures as PICTURE blocks, padding for later tag edits and a seek table. FLAC's channel
// order for one to eight channels is wave order, so channels pass through as they come.
class tvFlacOutputModule : public tvOutputModule {
public:
    tvFlacOutputModule();
    ~tvFlacOutputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    void getVersionString(std::string& version, int special) override;
    const char* getOutputExtension() override;
    int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                   tvSampleContainer& samples) override;
    int encodeSamples(tvSampleContainer& samples) override;
    void doneOutput() override;
    bool finishFailed() override;
    TagFormat::Kind getTagFormat() override;

private:
    // The libFLAC functions this module calls, resolved once per instance.
    struct FlacFunctions {
        bool load();

        tvDynamicLibrary library;
        decltype(&FLAC__stream_encoder_new) encoderNew = nullptr;
        decltype(&FLAC__stream_encoder_delete) encoderDelete = nullptr;
        decltype(&FLAC__stream_encoder_set_verify) setVerify = nullptr;
        decltype(&FLAC__stream_encoder_set_streamable_subset) setStreamableSubset = nullptr;
        decltype(&FLAC__stream_encoder_set_channels) setChannels = nullptr;
        decltype(&FLAC__stream_encoder_set_bits_per_sample) setBitsPerSample = nullptr;
        decltype(&FLAC__stream_encoder_set_sample_rate) setSampleRate = nullptr;
        decltype(&FLAC__stream_encoder_set_compression_level) setCompressionLevel = nullptr;
        decltype(&FLAC__stream_encoder_set_metadata) setMetadata = nullptr;
        decltype(&FLAC__stream_encoder_init_stream) initStream = nullptr;
        decltype(&FLAC__stream_encoder_process_interleaved) processInterleaved = nullptr;
        decltype(&FLAC__stream_encoder_finish) finish = nullptr;
        decltype(&FLAC__stream_encoder_get_state) getState = nullptr;
        decltype(&FLAC__stream_encoder_get_resolved_state_string) stateText = nullptr;
        decltype(&FLAC__format_sample_rate_is_subset) sampleRateIsSubset = nullptr;
        decltype(&FLAC__metadata_object_new) objectNew = nullptr;
        decltype(&FLAC__metadata_object_delete) objectDelete = nullptr;
        decltype(&FLAC__metadata_object_vorbiscomment_append_comment) appendComment = nullptr;
        decltype(&FLAC__metadata_object_picture_set_mime_type) setPictureMimeType = nullptr;
        decltype(&FLAC__metadata_object_picture_set_description) setPictureDescription = nullptr;
        decltype(&FLAC__metadata_object_picture_set_data) setPictureData = nullptr;
    };

    // Where a seek point leads: a frame's first sample and its distance from the first frame.
    struct SeekPoint {
        uint64_t sample;
        uint64_t offset;
        unsigned frameSamples;
    };

    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder* encoder,
                                                        const FLAC__byte buffer[], size_t bytes,
                                                        uint32_t samples, uint32_t currentFrame,
                                                        void* clientData);
    static FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder* encoder,
                                                      FLAC__uint64 absoluteByteOffset,
                                                      void* clientData);
    static FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder* encoder,
                                                      FLAC__uint64* absoluteByteOffset,
                                                      void* clientData);

    int chooseFormat(tvSettingsManager& mgr, const tvSampleContainer& samples);
    bool addMetadata(tvTrackInfo& trackinfo);
    void addPicture(const TagPicture& picture);
    // The encoder's text for why it stopped.
    std::string encoderErrorText();
    // Turns the start of the reserved padding into a SEEKTABLE block; false on a write error.
    bool writeSeekTable();
    void release();

    FlacFunctions flac;
    FLAC__StreamEncoder* encoder = nullptr;
    std::vector<FLAC__StreamMetadata*> metadata; // owned; the encoder reads them until finish
    FILE* file = nullptr;
    std::vector<FLAC__int32> interleaved;

    int level = -1; // -1 until an encoder was set up
    bool verify = true;
    int channels = 0;
    int samplerate = 0;
    int bitsPerSample = 0; // written to the file
    int containerBits = 0; // asked of the sample container
    std::string quantised; // what a deeper source was, when it had to be quantised

    uint64_t position = 0;       // the file position libFLAC writes at
    uint64_t audioOffset = 0;    // where the first frame begins; 0 before it is written
    uint64_t samplesWritten = 0; // per channel, in frames already written
    uint64_t nextSeekSample = 0;
    std::vector<SeekPoint> seekPoints;
    bool writeFailed = false;
};
