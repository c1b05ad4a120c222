/*
 * Checks a password against an entry's 12-byte encryption header and then deciphers the data
 * behind it in place. Three key registers carry the state: InitKeys sets them from the password,
 * and UpdateKeys moves them on by each deciphered byte. VerifyHeader must succeed first, since it
 * leaves the keys advanced past the header; DecryptBuffer then needs the data in order and without
 * gaps, in blocks of whatever size.
 */
#include "zipcore/zip_crypt.h"

#include "zipcore/crc32.h"
#include "zipcore/exceptions.h"

namespace kelvane {

TKzZDecoder::TKzZDecoder(std::string password, TStream* const* source, uint32_t checkValue, bool oneByteCheck)
    : Password(std::move(password)), checkValue_(checkValue), oneByteCheck_(oneByteCheck), source_(source) {}

// The published key schedule of the cipher: keys 0 and 2 are CRC-32
// registers, key 1 a linear congruential generator.
void TKzZDecoder::InitKeys() {
    keys_ = {0x12345678u, 0x23456789u, 0x34567890u};
    for (char c : Password) UpdateKeys(static_cast<uint8_t>(c));
}

void TKzZDecoder::UpdateKeys(uint8_t plain) {
    keys_[0] = AccumulateCrc32Byte(plain, keys_[0]);
    // Key 1 takes the low byte of the new key 0, and key 2 the top byte of the new key 1, so the
    // three updates cannot be reordered.
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = AccumulateCrc32Byte(static_cast<uint8_t>(keys_[1] >> 24), keys_[2]);
}

uint8_t TKzZDecoder::DecryptByte() const {
    // Forcing bit 1 keeps t nonzero. At most 65535 * 65534, the product still fits in 32 bits.
    const uint32_t t = (keys_[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void TKzZDecoder::DecryptBuffer(uint8_t* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const auto plain = static_cast<uint8_t>(buffer[i] ^ DecryptByte());
        buffer[i] = plain;
        // The keys advance on the plain byte, not on the enciphered one.
        UpdateKeys(plain);
    }
}

void TKzZDecoder::AskPassword(std::string& password) {
    if (!NeedPasswordHandler) throw EKzZipInvalidPassword();
    NeedPasswordHandler(*this, password);
}

bool TKzZDecoder::VerifyHeader() {
    TStream& source = **source_;
    const int64_t start = source.Position();
    for (int attempt = 0; attempt < Retries; ++attempt) {
        InitKeys();
        // A failed attempt has consumed header bytes, so each one starts again from the remembered
        // position.
        source.Seek(start, soFromBeginning);
        header_.fill(0);
        source.Read(header_.data(), kHeaderSize);  // a short header simply fails the check
        DecryptBuffer(header_.data(), kHeaderSize);
        // For a check value of 0xAABBCCDD, byte 11 must be 0xAA and, unless one byte is enough,
        // byte 10 must be 0xBB.
        const bool highMatches = header_[11] == static_cast<uint8_t>(checkValue_ >> 24);
        const bool nextMatches = header_[10] == static_cast<uint8_t>(checkValue_ >> 16);
        if (highMatches && (oneByteCheck_ || nextMatches)) return true;
        // The handler edits the Password member itself, which InitKeys reads at the next attempt.
        AskPassword(Password);
    }
    throw EKzZipInvalidPassword();
}

}  // namespace kelvane
