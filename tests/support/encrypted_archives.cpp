/*
 * Builds an encrypted archive again and again until its entries refuse the given wrong passwords.
 * A python script tries each password on each encrypted entry's 12-byte header, and its exit
 * status carries the verdict back.
 */
#include "support/encrypted_archives.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kelvane::test {

bool WrongPasswordsRefused(const std::string& archive, const std::vector<std::string>& wrongPasswords) {
    // The name and extra field lengths at offset 26 of the local header lead to the encryption
    // header; the first match exits with 1.
    const std::string script =
        "import struct, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "f = open(sys.argv[1], 'rb')\n"
        "for i in z.infolist():\n"
        "    if not i.flag_bits & 1: continue\n"
        "    f.seek(i.header_offset + 26)\n"
        "    n, m = struct.unpack('<HH', f.read(4))\n"
        "    f.seek(n + m, 1)\n"
        "    head = f.read(12)\n"
        "    for p in sys.argv[2:]:\n"
        "        if zipfile._ZipDecrypter(p.encode())(head)[11] in (i.CRC >> 24, i._raw_time >> 8): sys.exit(1)\n";
    std::string command = "python3 -c " + ShellQuote(script) + " " + ShellQuote(archive);
    for (const std::string& password : wrongPasswords) command += " " + ShellQuote(password);
    return RunCommand(command) == 0;
}

void MakeEncryptedArchive(const std::string& zipCommand, const std::string& archive,
                          const std::vector<std::string>& wrongPasswords) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The old archive goes first, since zip would update an existing file instead of starting
        // afresh.
        ASSERT_EQ(RunCommand("rm -f " + ShellQuote(archive) + " && " + zipCommand), 0);
        if (WrongPasswordsRefused(archive, wrongPasswords)) return;
    }
    ADD_FAILURE() << "every attempt let a wrong password pass the header check";
}

}  // namespace kelvane::test
