#pragma once

#include "tvInputModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Tracker modules (MOD, S3M, XM, IT, MTM, MO3, UMX) and, with the WMA add-on, WMA/ASF files
// through the audio-library layer ("bass.dll", "basswma.dll"). The layer runs without a sound
// device: the module pulls 16-bit interleaved PCM from a decode-only channel.
class tvBassInputModule : public tvInputModule {
public:
    tvBassInputModule();
    ~tvBassInputModule() override;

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

    // Builds the 128-byte ID3v1 block of a stream's header tags: a series of "Name : value"
    // texts, each ended by a zero byte, ended by an empty text. A "Bitrate : " text sets
    // bitrate when it is still 0.
    static void tagsToId3v1(const char* texts, unsigned char block[128], int& bitrate);

private:
    struct Library;
    enum class AddOn { unknown, absent, present };

    // Releases what initInput took and fails with the error.
    template <typename Error> int closeAndFail(const Error& error) {
        closeInput();
        return fail(error);
    }
    bool wmaAddOnPresent();

    std::unique_ptr<Library> library;
    std::atomic<AddOn> wmaAddOn{AddOn::unknown}; // read by the registered instance's callers
    uint32_t channel = 0;
    bool initialised = false; // this module holds a user of the library
    bool stream = false;
    bool wmaStream = false;
    uint64_t byteLength = 0;
    uint32_t orders = 0;
    float seconds = 0;
    uint64_t fileLength = 0;
    int bitRate = 0;
    int sampleRate = 0;
    int channels = 0;
    std::string title;
    std::vector<char> sampleBuffer;
    std::string filterString;
    std::once_flag filterStringBuilt;
};
