#include "InputFileStream.h"

#include "InputFile.h"

using namespace TagLib;

InputFileStream::InputFileStream(InputFile& file) : file(file) {}

FileName InputFileStream::name() const {
    return file.name().c_str();
}

ByteVector InputFileStream::readBlock(unsigned long length) {
    if (length == 0 || position >= file.size())
        return ByteVector();
    // A damaged size field may ask for far more than the file holds.
    const unsigned long available = static_cast<unsigned long>(file.size() - position);
    ByteVector bytes(static_cast<unsigned int>(length < available ? length : available));
    const int64_t got = file.read(position, bytes.data(), bytes.size());
    if (got <= 0)
        return ByteVector();
    bytes.resize(static_cast<unsigned int>(got));
    position += static_cast<long>(got);
    return bytes;
}

bool InputFileStream::isOpen() const {
    return file.isOpen();
}

void InputFileStream::seek(long offset, Position p) {
    // As TagLib's own file stream: a seek before the start is refused, one past the end kept.
    long target = offset;
    if (p == Current)
        target = position + offset;
    else if (p == End)
        target = static_cast<long>(file.size()) + offset;
    if (target >= 0)
        position = target;
}

long InputFileStream::length() {
    return static_cast<long>(file.size());
}
