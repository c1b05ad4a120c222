// TKzZDecoder: the traditional PKWARE encryption of ZIP entries, decrypting
// side. A 12-byte encryption header precedes the compressed data; both are
// enciphered with a stream cipher keyed by the password. VerifyHeader checks
// the password against the header (asking for others when a handler is set),
// then DecryptBuffer deciphers the data as the decompressor reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/stream.h"

namespace kelvane {

class TKzZDecoder;

// Asked for another password after a failed attempt; may change `password`.
using TKzNeedPasswordEvent = std::function<void(TKzZDecoder& sender, std::string& password)>;

class TKzZDecoder {
public:
    static constexpr int kHeaderSize = 12;

    // `source` is the address of the variable holding the source stream (the
    // one the decompressor reads through). The deciphered header must match
    // bits 24-31 of `checkValue` (the entry's CRC-32, or whatever the caller
    // decided to check against), and with `oneByteCheck` false also bits 16-23.
    TKzZDecoder(std::string password, TStream* const* source, uint32_t checkValue, bool oneByteCheck);

    // Tries the password at the source stream's current position, at most
    // Retries times, asking for another after each failure. On success the
    // source stands just after the header and the keys are ready for the
    // data. Raises EKzZipInvalidPassword when no attempt succeeds, or when a
    // password fails and no handler is set.
    bool VerifyHeader();
    // Deciphers `count` bytes in place.
    void DecryptBuffer(uint8_t* buffer, int32_t count);

    std::string Password;
    uint8_t Retries = 3;
    TKzNeedPasswordEvent NeedPasswordHandler;

    // The header as deciphered by the last attempt.
    const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }

private:
    void AskPassword(std::string& password);
    void InitKeys();
    void UpdateKeys(uint8_t plain);
    uint8_t DecryptByte() const;

    std::array<uint32_t, 3> keys_{};
    std::array<uint8_t, kHeaderSize> header_{};
    uint32_t checkValue_;
    bool oneByteCheck_;
    TStream* const* source_;
};

}  // namespace kelvane
