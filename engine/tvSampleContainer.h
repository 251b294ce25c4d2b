#pragma once

#include <cstdint>
#include <vector>

// Hands decoded sample frames from an input module to an output module, converting
// bit depth (8, 16, 24 or 32 bits, packed little-endian signed) and buffer layout.
// Sample rate and channel count pass through unchanged. One container per file.
class tvSampleContainer {
public:
    enum Layout { layoutPerChannel = 0, layoutInterleaved = 1 };

    tvSampleContainer() = default;
    tvSampleContainer(const tvSampleContainer&) = delete;
    tvSampleContainer& operator=(const tvSampleContainer&) = delete;

    // Decoder side.
    void setInputFormat(int bits, int samplerate, int channels);
    // What the source file holds, when it differs from the samples handed over (a 24-bit file
    // read as 32-bit words, floating-point samples): encoders that keep the source's depth read
    // it. Call after setInputFormat, which resets it to integer samples of the input bits.
    void setSourceFormat(int bits, bool floatingPoint);
    void putSamplesInterleaved(const void* buffer, int numFrames);
    void putSamplesPerChannel(void** buffers, int numFrames);
    // Per-channel 32-bit words whose low `bits` bits hold a sign-extended sample, as codec
    // libraries decode them: converted straight to the output, with the same result as the
    // samples packed at the declared input width (shifted up to fill it) would give.
    void putSampleWords(const int32_t* const* channels, int numFrames, int bits);

    // Scales the block held now by factor, rounding and limiting to the output's range: the
    // loudness normalising of a conversion.
    void applyGain(double factor);

    // Encoder side.
    void setOutputFormat(int bits, int layout, int samplerate = -1, int channels = -1);
    void* getSamplesInterleaved(int& numFrames);
    void** getSamplesPerChannel(int& numFrames);

    int getInputBits() const { return inputBits; }
    int getInputSamplerate() const { return inputSamplerate; }
    int getInputChannels() const { return inputChannels; }
    int getSourceBits() const { return sourceBits; }
    bool isSourceFloat() const { return sourceFloat; }
    int getOutputBits() const { return outputBits; }
    int getOutputLayout() const { return outputLayout; }
    int getOutputSamplerate() const { return outputSamplerate; }
    int getOutputChannels() const { return outputChannels; }
    int getCapacity() const { return capacity; }

private:
    void resizeBuffers(int numFrames);
    // Converts channel by channel: convertChannel(c, target, targetStride, frames) writes
    // channel c of the block to the output.
    template <typename ConvertChannel>
    void putSamples(ConvertChannel convertChannel, int numFrames);

    int inputBits = 0;
    int inputSamplerate = 0;
    int inputChannels = 0;
    int sourceBits = 0;
    bool sourceFloat = false;
    int outputBits = 0;
    int outputLayout = -1;
    int outputSamplerate = 0;
    int outputChannels = 0;
    std::vector<std::vector<uint8_t>> channelBuffers;
    std::vector<void*> channelPointers;
    std::vector<uint8_t> interleavedBuffer;
    int capacity = 0;
    int framesHeld = 0;
};
