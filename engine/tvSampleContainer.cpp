/*
 * Samples are converted as they are put, so the buffers hold bytes in the output format and the
 * getters just hand out pointers. The input format must be set first, because setOutputFormat
 * takes the channel count and the default rate from it; after that, each put replaces the block
 * held. A conversion lifts each sample to the top of a 32-bit word and rounds it down to the
 * output width, using a function picked once per block. framesHeld is the length of the current
 * block, and 0 after a put that had nothing to convert or could not convert it.
 */
#include "tvSampleContainer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Frames allocated by setOutputFormat; a larger block makes the buffers grow.
constexpr int initialCapacity = 512;

bool isValidBits(int bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The result is zero-extended; the caller's shift brings the sign to bit 31. Packed samples may
// lie at odd addresses, hence memcpy instead of a pointer cast.
template <int Bytes> inline uint32_t loadLE(const uint8_t* p) {
    if constexpr (Bytes == 2 && std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (Bytes == 4 && std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        uint32_t v = 0;
        for (int i = 0; i < Bytes; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
}

template <int Bytes> inline void storeLE(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 2 && std::endian::native == std::endian::little) {
        const uint16_t low = uint16_t(v);
        std::memcpy(p, &low, 2);
    } else if constexpr (Bytes == 4 && std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        // Low byte first: 0x123456 is stored as 56 34 12.
        for (int i = 0; i < Bytes; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
}

// The sample sits at the top of a 32-bit word and is rounded half up to the output width;
// words whose rounding would overflow are truncated instead.
template <int OutBytes> inline void storeRounded(uint8_t* dst, int32_t w) {
    constexpr int outShift = 32 - 8 * OutBytes;
    // At 32 bits outShift is 0 and nothing is rounded. The test must be made at compile time,
    // since shifting by outShift - 1 would then be invalid.
    if constexpr (OutBytes < 4) {
        constexpr int32_t round = int32_t(1) << (outShift - 1);
        constexpr int32_t limit = INT32_MAX - round + 1; // 2^31 - round
        // For 16-bit output round is 0x8000 and limit 0x7FFF8000. The word 0x00018000, one and a
        // half steps, becomes 2; 0x7FFF8000 would overflow if rounded and is cut to 0x7FFF.
        w += w < limit ? round : 0;
        w >>= outShift;
    }
    storeLE<OutBytes>(dst, uint32_t(w));
}

// One channel of one block.
template <int InBytes, int OutBytes>
void convertChannel(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int frames) {
    constexpr int inShift = 32 - 8 * InBytes;
    for (int f = 0; f < frames; ++f) {
        // Shifted as unsigned and then read as signed, so a 16-bit 0xFFFF becomes 0xFFFF0000,
        // which is -1 at the top of the word.
        storeRounded<OutBytes>(dst, int32_t(loadLE<InBytes>(src) << inShift));
        src += srcStride;
        dst += dstStride;
    }
}

// One channel of words whose low bits hold the sample; shift moves it to the top.
template <int OutBytes>
void convertWords(const int32_t* src, int shift, uint8_t* dst, int dstStride, int frames) {
    for (int f = 0; f < frames; ++f) {
        // The shift pushes out the sign-extension bits: a 16-bit -1 held as 0xFFFFFFFF becomes
        // 0xFFFF0000, the same word convertChannel forms from packed bytes.
        storeRounded<OutBytes>(dst, int32_t(uint32_t(src[f]) << shift));
        dst += dstStride;
    }
}

// Calls pick with a sample width of 1 to 4 bytes as a compile-time constant; what pick gives,
// or null for any other width.
template <typename Fn, typename Pick> Fn forWidth(int bytes, Pick pick) {
    // Each case passes an argument of a different type, so a generic lambda can use the width as a
    // template argument.
    switch (bytes) {
    case 1:
        return pick(std::integral_constant<int, 1>{});
    case 2:
        return pick(std::integral_constant<int, 2>{});
    case 3:
        return pick(std::integral_constant<int, 3>{});
    case 4:
        return pick(std::integral_constant<int, 4>{});
    }
    return nullptr;
}

using ConvertWordsFn = void (*)(const int32_t*, int, uint8_t*, int, int);

// The width is resolved here, once per block, which keeps the test out of the sample loop.
ConvertWordsFn pickWordConversion(int outBytes) {
    return forWidth<ConvertWordsFn>(outBytes,
                                    [](auto out) { return convertWords<decltype(out)::value>; });
}

// Stereo words no wider than the output need no rounding; interleaving both channels in one
// pass is about three times as fast as two strided passes (16-bit FLAC to 16-bit PCM).
template <int OutBytes>
void interleaveStereoWords(const int32_t* left, const int32_t* right, int shift, uint8_t* dst,
                           int frames) {
    for (int f = 0; f < frames; ++f) {
        // storeLE keeps the low bytes, so shift counts up to the output width and not to the top
        // of the word: 16-bit words for 24-bit output move by 8.
        storeLE<OutBytes>(dst, uint32_t(left[f]) << shift);
        storeLE<OutBytes>(dst + OutBytes, uint32_t(right[f]) << shift);
        dst += 2 * OutBytes;
    }
}

using InterleaveStereoFn = void (*)(const int32_t*, const int32_t*, int, uint8_t*, int);

InterleaveStereoFn pickStereoInterleave(int outBytes) {
    return forWidth<InterleaveStereoFn>(
        outBytes, [](auto out) { return interleaveStereoWords<decltype(out)::value>; });
}

using ConvertFn = void (*)(const uint8_t*, int, uint8_t*, int, int);

ConvertFn pickConversion(int inBytes, int outBytes) {
    // The outer pick fixes the input width and the inner one the output width, selecting one of 16
    // instantiations.
    return forWidth<ConvertFn>(inBytes, [outBytes](auto in) {
        return forWidth<ConvertFn>(outBytes, [](auto out) {
            return convertChannel<decltype(in)::value, decltype(out)::value>;
        });
    });
}

} // namespace

// The output format and buffers stay as they are; call setOutputFormat again to follow a new rate
// or channel count.
void tvSampleContainer::setInputFormat(int bits, int samplerate, int channels) {
    inputBits = bits;
    inputSamplerate = samplerate;
    inputChannels = channels;
    sourceBits = bits;
    sourceFloat = false;
}

void tvSampleContainer::setSourceFormat(int bits, bool floatingPoint) {
    sourceBits = bits;
    sourceFloat = floatingPoint;
}

void tvSampleContainer::setOutputFormat(int bits, int layout, int samplerate, int channels) {
    // No resampling takes place, so a rate other than the input's is merely recorded.
    if (samplerate == -1)
        samplerate = inputSamplerate;
    // The container converts channel by channel and never mixes, so the output always has
    // the input's channel count; a different request is not honoured.
    if (channels == -1 || channels != inputChannels)
        channels = inputChannels;

    outputBits = bits;
    outputLayout = layout;
    outputSamplerate = samplerate;
    // A negative count would turn into a huge size in resizeBuffers.
    outputChannels = channels > 0 ? channels : 0;
    // The block held is lost here, and pointers obtained from the getters become invalid.
    channelBuffers.clear();
    channelPointers.clear();
    interleavedBuffer.clear();
    framesHeld = 0;
    resizeBuffers(initialCapacity);
}

// Refills the buffers with zeros, losing the samples held, and may move them. 512 frames of 16-bit
// stereo take 2048 bytes interleaved.
void tvSampleContainer::resizeBuffers(int numFrames) {
    capacity = numFrames;
    // An unsupported depth leaves the buffers empty; the put methods refuse it before they write.
    const size_t sampleBytes = isValidBits(outputBits) ? size_t(outputBits / 8) : 0;
    if (outputLayout == layoutInterleaved) {
        interleavedBuffer.assign(size_t(outputChannels) * size_t(numFrames) * sampleBytes, 0);
    } else if (outputLayout == layoutPerChannel) {
        channelBuffers.resize(size_t(outputChannels));
        channelPointers.resize(size_t(outputChannels));
        for (int c = 0; c < outputChannels; ++c) {
            channelBuffers[c].assign(size_t(numFrames) * sampleBytes, 0);
            // Taken after assign, which may have moved the channel's storage.
            channelPointers[c] = channelBuffers[c].data();
        }
    }
}

// The callers have checked the output depth, so outBytes is 1 to 4 here.
template <typename ConvertChannel>
void tvSampleContainer::putSamples(ConvertChannel convertChannel, int numFrames) {
    if (numFrames < 0)
        numFrames = 0;
    // The layout is -1 until setOutputFormat has run, so an earlier put holds nothing.
    if (outputLayout != layoutInterleaved && outputLayout != layoutPerChannel) {
        framesHeld = 0;
        return;
    }
    if (numFrames == 0) {
        framesHeld = 0;
        return;
    }
    // Must come before the target pointers are taken, as growing may move the buffers. They keep
    // the larger size until setOutputFormat is called.
    if (numFrames > capacity)
        resizeBuffers(numFrames);

    const int outBytes = outputBits / 8;
    // The counts can differ when setInputFormat was called again after setOutputFormat. The
    // smaller one keeps reads within the source and writes within the buffers.
    const int channels = inputChannels < outputChannels ? inputChannels : outputChannels;
    for (int c = 0; c < channels; ++c) {
        // Interleaved, channel c starts c samples in and advances by a whole frame: channel 1 of
        // 16-bit stereo starts at byte 2 and steps by 4.
        if (outputLayout == layoutInterleaved)
            convertChannel(c, interleavedBuffer.data() + size_t(c) * outBytes,
                           outputChannels * outBytes, numFrames);
        else
            convertChannel(c, channelBuffers[c].data(), outBytes, numFrames);
    }
    framesHeld = numFrames;
}

void tvSampleContainer::putSamplesInterleaved(const void* buffer, int numFrames) {
    const ConvertFn convert = (isValidBits(inputBits) && isValidBits(outputBits))
                                  ? pickConversion(inputBits / 8, outputBits / 8)
                                  : nullptr;
    // An unsupported depth drops the previous block too, so the encoder does not get it twice.
    if (!convert) {
        framesHeld = 0;
        return;
    }
    const int inBytes = inputBits / 8;
    const int stride = inputChannels * inBytes;
    const auto* block = static_cast<const uint8_t*>(buffer);
    putSamples(
        [&](int c, uint8_t* dst, int dstStride, int frames) {
            convert(block + size_t(c) * inBytes, stride, dst, dstStride, frames);
        },
        numFrames);
}

void tvSampleContainer::putSamplesPerChannel(void** buffers, int numFrames) {
    const ConvertFn convert = (isValidBits(inputBits) && isValidBits(outputBits))
                                  ? pickConversion(inputBits / 8, outputBits / 8)
                                  : nullptr;
    if (!convert) {
        framesHeld = 0;
        return;
    }
    // Each source buffer holds a single channel, so the source stride is one sample.
    const int inBytes = inputBits / 8;
    putSamples(
        [&](int c, uint8_t* dst, int dstStride, int frames) {
            convert(static_cast<const uint8_t*>(buffers[c]), inBytes, dst, dstStride, frames);
        },
        numFrames);
}

void tvSampleContainer::putSampleWords(const int32_t* const* channels, int numFrames, int bits) {
    const ConvertWordsFn convert =
        (isValidBits(inputBits) && isValidBits(outputBits) && bits >= 1 && bits <= 32)
            ? pickWordConversion(outputBits / 8)
            : nullptr;
    if (!convert) {
        framesHeld = 0;
        return;
    }
    // Shortcut for stereo words that need no rounding. 24-bit words for 16-bit output do need it
    // and take the general path, as do empty or negative counts, which putSamples handles.
    if (outputLayout == layoutInterleaved && inputChannels == 2 && outputChannels == 2 &&
        bits <= outputBits && numFrames > 0) {
        if (numFrames > capacity)
            resizeBuffers(numFrames);
        pickStereoInterleave(outputBits / 8)(channels[0], channels[1], outputBits - bits,
                                             interleavedBuffer.data(), numFrames);
        framesHeld = numFrames;
        return;
    }
    // The shift fills the word from the top: 8 for 24-bit samples.
    putSamples([&](int c, uint8_t* dst, int dstStride,
                   int frames) { convert(channels[c], 32 - bits, dst, dstStride, frames); },
               numFrames);
}

// The buffer stays the container's own and is overwritten by the next put. With the other layout
// the result is null, though numFrames is still set.
void* tvSampleContainer::getSamplesInterleaved(int& numFrames) {
    numFrames = framesHeld;
    return outputLayout == layoutInterleaved ? interleavedBuffer.data() : nullptr;
}

void** tvSampleContainer::getSamplesPerChannel(int& numFrames) {
    numFrames = framesHeld;
    return outputLayout == layoutPerChannel ? channelPointers.data() : nullptr;
}

void tvSampleContainer::applyGain(double factor) {
    // Works on samples already converted, so it belongs after a put and before the encoder reads
    // the block; a second call scales the block again.
    if (!isValidBits(outputBits) || framesHeld <= 0 || factor == 1.0)
        return;
    const int bytes = outputBits / 8;
    const int shift = 32 - outputBits;
    // In units of the output width, as 32-bit words would overflow at full scale.
    const double high = double((int64_t(1) << (outputBits - 1)) - 1);
    // For 16 bits the range is -32768 to 32767.
    const double low = -high - 1.0;
    const auto scale = [&](uint8_t* sample) {
        uint32_t word = 0;
        for (int b = 0; b < bytes; ++b)
            word |= uint32_t(sample[b]) << (8 * b);
        // Sign-extends the sample: the 16-bit bytes 00 80 give 0x8000, which goes up to 0x80000000
        // and comes back as -32768.
        const int32_t value = int32_t(word << shift) >> shift;
        // Limited while still a double, because converting an out-of-range value to int32_t is
        // undefined: 30000 times 2.0 is 60000 and ends as 32767.
        const double scaled = std::clamp(std::nearbyint(double(value) * factor), low, high);
        const uint32_t result = uint32_t(int32_t(scaled));
        for (int b = 0; b < bytes; ++b)
            sample[b] = uint8_t(result >> (8 * b));
    };
    const size_t samples = size_t(framesHeld) * size_t(outputChannels);
    if (outputLayout == layoutInterleaved) {
        for (size_t i = 0; i < samples; ++i)
            scale(interleavedBuffer.data() + i * size_t(bytes));
    } else {
        // The buffers may be longer than the block, so the loop stops at framesHeld.
        for (std::vector<uint8_t>& channel : channelBuffers)
            for (int f = 0; f < framesHeld; ++f)
                scale(channel.data() + size_t(f) * size_t(bytes));
    }
}
