#include "cli/cli_options.h"

#include <functional>
#include <map>

#include "engine/file_name_rules.h"

namespace kelvane::cli {

const char* const kUsage =
    "Usage: tovik-cli [options] DAMAGED [OUTPUT]     repair one file; OUTPUT defaults to the fixed name\n"
    "       tovik-cli [options] --batch DAMAGED...   repair each to its fixed name\n"
    "\n"
    "Options:\n"
    "  --fix-crc | --no-fix-crc        verify and correct each entry's CRC-32 (default on)\n"
    "  --cross-ref | --no-cross-ref    use surviving central-directory records (default on)\n"
    "  --repair-gap | --no-repair-gap  rebuild entries whose local header was lost\n"
    "                                  (default off; needs --cross-ref)\n"
    "  --text-by-ext                   mark *.txt and *.asc entries as text (default off)\n"
    "  --own-stub | --keep-stub        self-extracting output: our stub, or the damaged\n"
    "                                  file's own (default own)\n"
    "  --padding                       pad self-extracting output to its old length\n"
    "  --temp-dir DIR                  folder for temporary files (default $TMPDIR or /tmp)\n"
    "  -f, --force                     overwrite an existing output without asking\n"
    "  -n, --no-clobber                never overwrite an existing output\n"
    "  -q, --quiet                     do not print the repair log\n"
    "  --log FILE                      also save the repair log to FILE when the run ends\n"
    "  --report FILE                   save what was found in each entry to FILE as JSON\n"
"  --rescue DIR                    write the content of each damaged entry below DIR,\n"
    "                                  unknown bytes as zeros (the report lists them)\n"
    "  --rescue-window BYTES           compressed bytes before the damage in which a\n"
    "                                  flipped bit is looked for (default 16384)\n"
    "  --rescue-budget BYTES           bytes the search for a flipped bit may decode per\n"
    "                                  entry (default 268435456; 0: no search)\n"
    "  -h, --help                      show this help\n"
    "  --version                       show the version\n"
    "\n"
    "Exit status: 0 all repaired, every entry whole; 1 any failed; 2 usage error;\n"
    "3 all written, but some entries damaged, cut off or not verifiable (see the summary);\n"
    "128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n";

namespace {

// A count of bytes in decimal; sets `error` for anything else.
uint64_t ByteCount(const std::string& text, std::string& error) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        error = "'" + text + "' is not a number of bytes";
        return 0;
    }
    return std::stoull(text);
}

}  // namespace

std::optional<TCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    TCliOptions options;
    options.setting.TempDir = GetTempDir();
    TSetting& s = options.setting;
    const std::map<std::string, std::function<void()>> flags = {
        {"--fix-crc", [&] { s.FixCRC = true; }},
        {"--no-fix-crc", [&] { s.FixCRC = false; }},
        {"--cross-ref", [&] { s.CrossRef = true; }},
        {"--no-cross-ref", [&] { s.CrossRef = false; }},
        {"--repair-gap", [&] { s.RepairGap = true; }},
        {"--no-repair-gap", [&] { s.RepairGap = false; }},
        {"--text-by-ext", [&] { s.ChkText = true; }},
        {"--own-stub", [&] { s.TovikStub = true; }},
        {"--keep-stub", [&] { s.TovikStub = false; }},
        {"--padding", [&] { s.AddPadding = true; }},
        {"--batch", [&] { options.batch = true; }},
        {"-f", [&] { options.overwrite = TOverwrite::kForce; }},
        {"--force", [&] { options.overwrite = TOverwrite::kForce; }},
        {"-n", [&] { options.overwrite = TOverwrite::kNever; }},
        {"--no-clobber", [&] { options.overwrite = TOverwrite::kNever; }},
        {"-q", [&] { options.quiet = true; }},
        {"--quiet", [&] { options.quiet = true; }},
        {"-h", [&] { options.help = true; }},
        {"--help", [&] { options.help = true; }},
        {"--version", [&] { options.version = true; }},
    };
    const std::map<std::string, std::function<void(const std::string&)>> valued = {
        {"--temp-dir", [&](const std::string& v) { s.TempDir = v; }},
        {"--log", [&](const std::string& v) { options.logFile = v; }},
        {"--report", [&](const std::string& v) { options.reportFile = v; }},
        {"--rescue", [&](const std::string& v) { s.RescueFolder = v; }},
        {"--rescue-window", [&](const std::string& v) { options.rescue.correctionWindow = ByteCount(v, error); }},
        {"--rescue-budget", [&](const std::string& v) { options.rescue.correctionBudget = ByteCount(v, error); }},
    };

    std::vector<std::string> names;
    bool onlyNames = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyNames || arg.empty() || arg[0] != '-' || arg == "-") {
            names.push_back(arg);
        } else if (arg == "--") {
            onlyNames = true;
        } else if (const auto flag = flags.find(arg); flag != flags.end()) {
            flag->second();
        } else if (const auto value = valued.find(arg); value != valued.end()) {
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            value->second(args[++i]);
            if (!error.empty()) return std::nullopt;
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    if (options.help || options.version) return options;
    if (s.RepairGap && !s.CrossRef) {
        error = "--repair-gap needs --cross-ref";
        return std::nullopt;
    }
    if (names.empty()) {
        error = "no damaged file given";
        return std::nullopt;
    }
    if (!options.batch && names.size() > 2) {
        error = "too many file names (use --batch to repair several files)";
        return std::nullopt;
    }
    if (options.batch) {
        for (const auto& name : names) options.jobs.push_back({name, GetFixedFileName(name)});
    } else {
        options.jobs.push_back({names[0], names.size() == 2 ? names[1] : GetFixedFileName(names[0])});
    }
    return options;
}

}  // namespace kelvane::cli
