/*
 * Supplies the reader that hands each request to one system call, and the base-class answer for
 * readers that cannot copy.
 */
#include "platform/file_reader.h"

#include <unistd.h>

#include <cerrno>

namespace kelvane {

namespace {

class TSystemFileReader : public TFileReader {
public:
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) const override {
        return pread(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    }

#ifndef _WIN32
    // Windows has no copy between descriptors: there every byte comes
    // through ReadAt.
    int64_t CopyAt(int fd, int64_t offset, int64_t count, int destination, int64_t destinationOffset) const override {
        // copy_file_range advances the offsets it is pointed at, hence the local copies; passing
        // offsets at all keeps it off the descriptors' own positions.
        auto in = static_cast<off_t>(offset);
        auto out = static_cast<off_t>(destinationOffset);
        return copy_file_range(fd, &in, destination, &out, static_cast<size_t>(count), 0);
    }
#endif
};

}  // namespace

int64_t TFileReader::CopyAt(int, int64_t, int64_t, int, int64_t) const {
    errno = EOPNOTSUPP;
    return -1;
}

const TFileReader& SystemFileReader() {
    static const TSystemFileReader reader;
    return reader;
}

}  // namespace kelvane
