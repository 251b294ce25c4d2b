#pragma once

#include "tvDynamicLibrary.h"
#include "tvOutputModule.h"

#include <opus/opusenc.h>

#include <cstdio>
#include <string>
#include <vector>

// Ogg Opus through libopusenc: bit rate, VBR / constrained VBR / hard CBR and complexity as the
// settings variables say; any input rate (the library resamples to 48 kHz); one to eight
// channels, more than two put from wave order into the Vorbis order of mapping family 1. The
// source's tags and pictures go into the comment header.
class tvOpusOutputModule : public tvOutputModule {
public:
    tvOpusOutputModule();
    ~tvOpusOutputModule() override;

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
    // The libopusenc functions this module calls, resolved once per instance.
    struct OpusEncFunctions {
        bool load();

        tvDynamicLibrary library;
        decltype(&ope_comments_create) commentsCreate = nullptr;
        decltype(&ope_comments_destroy) commentsDestroy = nullptr;
        decltype(&ope_comments_add) commentsAdd = nullptr;
        decltype(&ope_comments_add_picture_from_memory) commentsAddPicture = nullptr;
        decltype(&ope_encoder_create_callbacks) encoderCreate = nullptr;
        decltype(&ope_encoder_ctl) encoderCtl = nullptr;
        decltype(&ope_encoder_write_float) writeFloat = nullptr;
        decltype(&ope_encoder_drain) drain = nullptr;
        decltype(&ope_encoder_destroy) encoderDestroy = nullptr;
        decltype(&ope_strerror) errorText = nullptr;
        decltype(&ope_get_version_string) versionString = nullptr;
    };

    int readSettings(tvSettingsManager& mgr);
    // The track texts and the source's tags (see VorbisCommentList), then its pictures.
    int addComments(OggOpusComments* comments, const tvTrackInfo& trackinfo);
    int setUpEncoder(const tvTrackInfo& trackinfo);
    int failWith(const char* what, int error);
    void releaseEncoder();

    static int writeCallback(void* user, const unsigned char* data, opus_int32 length);
    static int closeCallback(void* user);

    OpusEncFunctions opus;
    OggOpusEnc* encoder = nullptr;
    FILE* file = nullptr;
    std::vector<float> pcm; // one block, interleaved in Vorbis order

    int channels = 0;
    int samplerate = 0;
    int bitrate = 0; // kbps; 0 until an encoder was set up
    int bitrateMode = 0;
    int complexity = 0;
    bool writeFailed = false;
};
