#pragma once

#include "tvInputModule.h"
#include "tvSndFileLibrary.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class InputFile;
class tvTrackInfo;

// Reads every container format of libsndfile (WAV, AIFF, W64, ...). For WAV files it also
// picks up an ID3v1 tag appended to the file or stored in an "id3 " chunk. Channels whose
// positions the file names come out in the order of wave files. MPEG audio (in a WAV file or
// bare) is decoded by the MPEG module.
class tvSndFileInputModule : public tvInputModule {
public:
    tvSndFileInputModule();
    ~tvSndFileInputModule() override;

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

    // Reads the ID3v1 tag of a WAV file (trailing 128 bytes, then an "id3 " chunk, which
    // wins). Never fails: a malformed file simply ends the search.
    static void readWaveTags(const char* filename, tvTrackInfo& trackinfo);
    static void readWaveTags(InputFile& file, tvTrackInfo& trackinfo);

    // The order that puts channels at these library positions (SF_CHANNEL_MAP_...) into the
    // order of wave files: output channel j takes channel order[j]. Empty when they already
    // are in that order, or when a position has no place in it or comes twice.
    static std::vector<int> waveChannelOrder(const std::vector<int>& positions);

protected:
    explicit tvSndFileInputModule(int moduleID);

private:
    // Where the library reads an opened input file through its virtual I/O.
    struct FileReader {
        InputFile* file = nullptr;
        sf_count_t position = 0;
    };

    SNDFILE* openFile(const char* infilename);
    void closeFile();
    sf_count_t readAhead();
    void putInWaveOrder(sf_count_t frames);

    tvSndFileLibrary sndfile;
    SNDFILE* file = nullptr;
    FileReader reader;
    SF_INFO info{};
    long long framesRead = 0;
    // Read ahead in large pieces (fewer system calls), handed out a block at a time.
    std::vector<char> sampleBuffer;
    sf_count_t bufferedFrames = 0;
    sf_count_t handedOutFrames = 0;
    int sampleWidth = 16;
    bool readsFloat = false; // float-based subtypes are converted here, not by the library
    std::vector<double> floatBuffer;
    std::vector<int> channelOrder; // empty: the file's order is kept
    std::vector<char> frameScratch;
    // The library ends MPEG data where the first frame's bit rate says it ends, which cuts a
    // variable bit rate stream short; the MPEG module reads it to its end.
    std::unique_ptr<tvInputModule> mpegDecoder;
    std::string filterString;
    std::once_flag filterStringBuilt;
};
