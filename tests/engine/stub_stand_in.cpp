// Stands in for the self-extractor in the engine's tests: a program that
// reads its own file, as the real one does, and says how long it found it,
// so a test can run a repaired self-extracting output and see the stub at
// work over the archive behind it.
#include <fstream>
#include <iostream>

int main() {
    std::ifstream self("/proc/self/exe", std::ios::binary | std::ios::ate);
    if (!self) return 1;
    std::cout << "stand-in stub: " << self.tellg() << " bytes\n";
    return 0;
}
