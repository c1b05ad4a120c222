// Archives with traditionally encrypted entries, as Info-ZIP makes them.
#pragma once

#include <string>
#include <vector>

namespace kelvane::test {

// Whether no encrypted entry of `archive` lets any of `wrongPasswords` pass
// its one-byte header check, whether that byte is the CRC's or the time's
// high byte. python3's own decrypter does the decrypting.
bool WrongPasswordsRefused(const std::string& archive, const std::vector<std::string>& wrongPasswords);

// Runs `zipCommand`, which makes `archive`, again until none of
// `wrongPasswords` passes a header check: the encryption header is random,
// and one wrong password in 256 would pass, failing a test by chance.
void MakeEncryptedArchive(const std::string& zipCommand, const std::string& archive,
                          const std::vector<std::string>& wrongPasswords);

}  // namespace kelvane::test
