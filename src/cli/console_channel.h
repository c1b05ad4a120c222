// Standard output or standard error as tovik-cli writes them: whole lines,
// and the first write error kept. A reader that went away (a closed pipe,
// `head` having had its lines) or a full device ends the writing, never the
// repair: the run goes on and its status tells that text was lost.
#pragma once

#include <string>

namespace kelvane::cli {

class TConsoleChannel {
public:
    explicit TConsoleChannel(int handle) : handle_(handle) {}

    // Writes `text` in full unless an earlier write failed.
    void Write(const std::string& text);
    void WriteLine(const std::string& line) { Write(line + "\n"); }
    int Handle() const { return handle_; }
    // The errno of the first failed write; 0 while none failed.
    int Error() const { return error_; }

private:
    int handle_;
    int error_ = 0;
};

}  // namespace kelvane::cli
