#pragma once

#include "tvOutputModule.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <string>
#include <vector>

// Ogg Vorbis through libvorbisenc and libogg: quality, bit-rate-managed, average or constant
// bit rate as the settings variables say, Vorbis comments from the track information, input
// of three to six channels put from wave order into Vorbis order. Pages are written to the
// file as soon as they are complete.
class tvOggVorbisOutputModule : public tvOutputModule {
public:
    tvOggVorbisOutputModule();
    ~tvOggVorbisOutputModule() override;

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
    int setUpEncoder(tvSettingsManager& mgr);
    // The track texts, every other field of the source's tags, and its pictures.
    void addComments(tvTrackInfo& trackinfo);
    void drain();
    void writePage(const ogg_page& page);
    void releaseEncoder();

    FILE* file = nullptr;
    vorbis_info info{};
    vorbis_comment comments{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool encoderReady = false; // every state above is initialised and must be cleared

    int channels = 0;
    int samplerate = 0;
    int bitrateMode = -1; // -1 until an encoder was set up
    float quality = 1.0f;
    long bitrateUpper = -1;
    long bitrateNominal = -1;
    long bitrateLower = -1;
    bool endOfStream = false;
    bool writeFailed = false;
};
