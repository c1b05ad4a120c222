/*
 * Maps a ZIP method number to a display name and to whether it can be decoded, and turns the
 * second answer into exceptions for an extractor. The name list is wider than the decodable set:
 * PPMd has a name but is refused.
 */
#include "zipcore/zip_methods.h"

#include "zipcore/archive_exceptions.h"
#include "zipcore/exceptions.h"
#include "zipcore/library_methods.h"

namespace kelvane {

std::string_view MethodName(uint16_t method) {
    switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2:
    case 3:
    case 4:
    case 5: return "reduced";
    case 6: return "imploded";
    case 7: return "tokenized";
    case kMethodDeflated: return "deflated";
    case kMethodDeflate64: return "Deflate64";
    case 10: return "PKWARE DCL imploded";
    case kMethodBzip2: return "bzip2";
    case kMethodLzma: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77 z";
    case 20: return "Zstandard, early number";
    case kMethodZstandard: return "Zstandard";
    case 94: return "MP3";
    case kMethodXz: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case kMethodPpmd: return "PPMd";
    case kMethodAes: return "AES encrypted";
    default: return "unknown";
    }
}

bool MethodDecodes(uint16_t method) {
    switch (method) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case kMethodDeflated:
    case kMethodDeflate64: return true;
    // These depend on the build, and must agree with the cases that KELVANE_NO_LIBRARY_METHODS
    // removes from TKzUnzipHelper::Dispatch.
    case kMethodBzip2:
    case kMethodLzma:
    case kMethodZstandard:
    case kMethodXz: return kLibraryMethodsBuiltIn;
    default: return false;
    }
}

void RequireExtractable(uint16_t method, uint16_t versionNeeded) {
    // The method is tested first, so an entry failing both tests is reported by its method.
    if (!MethodDecodes(method)) throw EKzZipInvalidMethod(method);
    // Only the low byte counts: 0x033F gives 63 and passes, 0x0040 gives 64 and is refused.
    if ((versionNeeded & 0xFF) > kHighestVersionUnderstood) throw EKzZipVersion();
}

}  // namespace kelvane
