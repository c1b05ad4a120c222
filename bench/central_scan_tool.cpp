// Runs the central-directory scan alone over a file and prints what it
// found; bench/compare.py times it against cat.
#include <atomic>
#include <cstdio>

#include "engine/central_scan.h"
#include "platform/exceptions.h"
#include "streams/buffered_stream64.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: central_scan_tool FILE\n");
        return 2;
    }
    try {
        kelvane::TFileBufferedStream64 source(argv[1], kelvane::kRepairBufferCapacity);
        kelvane::TCentralList centrals(kelvane::CentralRecordsIn(source));
        const std::atomic<bool> running{true};
        kelvane::ScanCentralHeaders(source, centrals, [](uint8_t, uint8_t) {}, running);
        std::printf("%zu central headers\n", centrals.Count());
    } catch (const kelvane::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
