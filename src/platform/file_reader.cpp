#include "platform/file_reader.h"

#include <unistd.h>

namespace kelvane {

namespace {

class TSystemFileReader : public TFileReader {
public:
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) const override {
        return pread(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    }
};

}  // namespace

const TFileReader& SystemFileReader() {
    static const TSystemFileReader reader;
    return reader;
}

}  // namespace kelvane
