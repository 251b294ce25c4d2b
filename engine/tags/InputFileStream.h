#pragma once

#include <taglib/tiostream.h>

class InputFile;

// TagLib's view of an opened input file: read-only, over the file's kept blocks, so reading
// the tags neither opens the file again nor asks for write access.
class InputFileStream : public TagLib::IOStream {
public:
    explicit InputFileStream(InputFile& file);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return position; }
    long length() override;
    void truncate(long) override {}

private:
    InputFile& file;
    long position = 0;
};
