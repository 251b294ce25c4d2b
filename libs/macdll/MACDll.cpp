// The exported entry points of libMACDll: APE files and APL link files through ApeDecoder,
// and the ID3v1 reader.
#include "MACDll.h"

#include "ApeDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr const char* linkFileHeader = "[Monkey's Audio Image Link File]";
// A link file is a few lines of text; anything longer is not one.
constexpr std::streamsize linkFileLimit = 4096;

// The part of an APE image that an APL link file names.
struct LinkFile {
    std::string image;
    // Stays negative when the key is missing, which the range check in readLinkFile then refuses.
    int64_t startBlock = -1;
    int64_t finishBlock = -1;
};

// Lines are cut at the newline alone, so the carriage return of a CRLF file is removed here. Text
// of nothing but blanks gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The whole text has to be one number: "12x" and an empty value fail and leave block unchanged. A
// number too large for 64 bits becomes the largest one, which limitTo cuts to the file's end when
// it is the finish block.
bool parseBlock(const std::string& text, int64_t& block) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value < 0)
        return false;
    block = value;
    return true;
}

// False when the file is not a link file. A link file that names no image or no valid
// range gives an empty image name.
bool readLinkFile(const char* filename, LinkFile& link) {
    std::ifstream in(filename, std::ios::binary);
    std::string text(size_t(linkFileLimit), '\0');
    // A file shorter than the limit sets the stream's fail state, so the byte count decides what
    // was read. A file that can't be opened gives an empty text and thus counts as no link file,
    // leaving ApeDecoder::open to report the error.
    in.read(text.data(), linkFileLimit);
    text.resize(size_t(in.gcount()));
    if (text.compare(0, std::strlen(linkFileHeader), linkFileHeader) != 0)
        return false;

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Split at the first equals sign, so an image name may contain others. Lines without one,
        // such as the header, are skipped.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "Image File")
            link.image = value;
        else if ((key == "Start Block" && !parseBlock(value, link.startBlock)) ||
                 (key == "Finish Block" && !parseBlock(value, link.finishBlock)))
            link.image.clear();
    }
    // The finish block is exclusive, so 100 to 100 is empty and refused. This also catches a bad
    // number whose line came before the image name, since the field then still holds -1.
    if (link.startBlock < 0 || link.finishBlock <= link.startBlock)
        link.image.clear();
    // The image is named relative to the link file's folder.
    if (!link.image.empty() && link.image[0] != '/') {
        // "/music/disc.apl" naming "disc.ape" gives "/music/disc.ape". A link file given without a
        // folder leaves the image name as it is, relative to the working directory.
        const std::string name = filename;
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            link.image = name.substr(0, slash + 1) + link.image;
    }
    return true;
}

// The cast checks nothing: a handle must come from c_APEDecompress_Create and not have been
// destroyed.
ApeDecoder* decoderOf(APE_DECOMPRESS_HANDLE handle) {
    return static_cast<ApeDecoder*>(handle);
}

} // namespace

extern "C" {

// Both bounds are included: 3940 and 3990 give 0, 3930 and 4000 give -1.
MACDLL_API int GetInterfaceCompatibility(int version, int, void*) {
    return version >= MAC_OLDEST_COMPATIBLE_VERSION && version <= MAC_VERSION_NUMBER ? 0 : -1;
}

MACDLL_API APE_DECOMPRESS_HANDLE c_APEDecompress_Create(const char* filename, int* errorCode) {
    int ignored = 0;
    int& error = errorCode ? *errorCode : ignored;
    if (!filename) {
        error = MAC_ERROR_INVALID_FUNCTION_PARAMETER;
        return nullptr;
    }
    // Owned here until release, so a failed return frees the decoder. After success the caller
    // owns it and must pass it to c_APEDecompress_Destroy.
    std::unique_ptr<ApeDecoder> decoder(new (std::nothrow) ApeDecoder);
    if (!decoder) {
        error = MAC_ERROR_INSUFFICIENT_MEMORY;
        return nullptr;
    }
    LinkFile link;
    // Link files are recognised by their content, not their extension. The image they name goes
    // straight to open, so a link to another link file is not followed.
    if (readLinkFile(filename, link)) {
        if (link.image.empty()) {
            error = MAC_ERROR_INVALID_INPUT_FILE;
            return nullptr;
        }
        error = decoder->open(link.image.c_str());
        if (error == 0)
            error = decoder->limitTo(link.startBlock, link.finishBlock);
    } else {
        error = decoder->open(filename);
    }
    return error == 0 ? decoder.release() : nullptr;
}

MACDLL_API void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE handle) {
    delete decoderOf(handle);
}

MACDLL_API int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE handle, char* buffer, int blocks,
                                       int* blocksRetrieved) {
    // Stays 0 for a null handle, so the caller's count is set on every path.
    int retrieved = 0;
    const int result = handle ? decoderOf(handle)->read(buffer, blocks, retrieved)
                              : MAC_ERROR_INVALID_FUNCTION_PARAMETER;
    if (blocksRetrieved)
        *blocksRetrieved = retrieved;
    return result;
}

MACDLL_API int c_APEDecompress_Seek(APE_DECOMPRESS_HANDLE handle, int blockOffset) {
    return handle ? decoderOf(handle)->seek(blockOffset) : MAC_ERROR_INVALID_FUNCTION_PARAMETER;
}

// A null handle gives 0, the same answer as an unknown field, so 0 alone does not tell them apart.
MACDLL_API int c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE handle, int field, int, int) {
    return handle ? decoderOf(handle)->info(field) : 0;
}

MACDLL_API int GetID3Tag(const char* filename, ID3_TAG* tag) {
    static_assert(sizeof(ID3_TAG) == 128, "an ID3v1 block is 128 bytes");
    if (!filename || !tag)
        return -1;
    std::ifstream in(filename, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file size. A file under 128 bytes has no
    // room for a tag and is refused before the seek back, which in a 1000-byte file lands on byte
    // 872.
    if (!in || in.tellg() < std::streamoff(sizeof(ID3_TAG)))
        return -1;
    char block[sizeof(ID3_TAG)];
    in.seekg(-std::streamoff(sizeof(block)), std::ios::end);
    if (!in.read(block, sizeof(block)) || std::memcmp(block, "TAG", 3) != 0)
        return -1;
    // Copied only after the check, so *tag is unchanged on failure. The fields are raw bytes: a
    // title filling all 30 has no terminating null.
    std::memcpy(tag, block, sizeof(block));
    return 0;
}

} // extern "C"
