#pragma once

#include "tvOutputModule.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct nlame_instance;

// MP3 through the nlame layer over LAME: a bare MP3 file with an ID3v1 tag and a VBR/Info
// tag, or MP3 data in a RIFF WAVE file. With noGap set, one encoder instance is handed from
// file to file, so that a sequence plays back without gaps.
class tvLameOutputModule : public tvOutputModule {
public:
    tvLameOutputModule();
    ~tvLameOutputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    void getVersionString(std::string& version, int special) override;
    const char* getOutputExtension() override;
    void prepareOutput(tvSettingsManager& mgr) override;
    int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                   tvSampleContainer& samples) override;
    int encodeSamples(tvSampleContainer& samples) override;
    void doneOutput() override;
    bool finishFailed() override;
    TagFormat::Kind getTagFormat() override;

    // Ends a gapless sequence that was left unfinished (a batch that ended early): the parked
    // encoder's last samples go into the file it was last writing, and it is deleted. Called
    // when a batch starts, so that nothing of an earlier batch carries over.
    static void finishSavedEncoder();
    // How many encoder instances this process has created (for tests of the gapless hand-over).
    static int createdInstanceCount();

private:
    struct Library;
    // The file an encoder's stream was last written to; the encoder still holds the
    // samples that end it.
    struct StreamEnd {
        std::string filename;
        bool waveHeader = false;
        bool hasId3Tag = false;
        std::array<unsigned char, 128> id3Tag{};
    };
    struct SavedEncoder;
    static SavedEncoder& savedSlot();
    static SavedEncoder takeSavedEncoder();
    static void parkEncoder(SavedEncoder encoder);

    static std::string checkSettings(tvSettingsManager& mgr);
    int createInstance(tvSettingsManager& mgr);
    void buildDescription(tvSettingsManager& mgr);
    int encodeFrames(const void* frames, int numFrames);
    int encodePiece(const void* frames, int numFrames);
    bool writeBytes(const void* data, size_t size);
    bool writeWaveHeader();
    void completeWaveHeader();
    void releaseInstance(bool streamEnded);

    std::unique_ptr<Library> library;
    nlame_instance* instance = nullptr;
    bool instanceReady = false; // parameters initialised: the instance may go on to a next file
    StreamEnd pendingEnd;       // where a taken-over instance's earlier stream ended

    FILE* file = nullptr;
    std::string outputFilename;
    bool writeFailed = false;
    bool waveHeader = false;
    bool gapless = false;
    bool lastFile = false;
    const bool writeVbrTag = true;
    bool samples32 = false;
    int frameSize = 1152;
    int framesPerCall = 1152; // at most this many input frames go to the encoder at once
    std::vector<uint8_t> frameBuffer;
    int fillCount = 0;
    std::vector<unsigned char> mp3Buffer;
    bool hasId3Tag = false;
    bool wroteId3v2 = false; // the source's tags went in front of the stream
    std::array<unsigned char, 128> id3Tag{};
    int channels = 0;
    int samplerate = 0;
    uint32_t totalFrames = 0;
    uint32_t totalBytes = 0;
    std::string description;
};
