/*
 * Turns the words of a command line into a TCliOptions, or into one line of error text.
 * ParseCommandLine has getopt_long walk its own copy of the words: Apply stores each option it
 * returns and OptionError words a refusal. Once the options are read, CombinationError weighs
 * switches and names against each other, and the names become jobs, through BatchJobs for a batch.
 * An empty error string is what lets the parse go on, so callers pass it in empty. getopt_long
 * keeps its position in globals, so two parses must not overlap.
 */
#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "engine/file_name_rules.h"

namespace kelvane::cli {

// The defaults and limits given here are plain text, not taken from the settings: a default
// changed elsewhere has to be changed here too.
const char* const kUsage =
    "Usage: tovik-cli [options] DAMAGED [OUTPUT]     repair one file; OUTPUT defaults to the fixed name\n"
    "       tovik-cli [options] --batch DAMAGED...   repair each to its fixed name\n"
    "       tovik-cli --test [options] DAMAGED...    check each file, writing nothing\n"
    "\n"
    "DAMAGED may be - for standard input; OUTPUT may be - for standard output (the\n"
    "log then goes to standard error).\n"
    "\n"
    "Options:\n"
    "  -t, --test                      run the whole pass but write nothing; the exit\n"
    "                                  status tells sound, damaged or hopeless\n"
    "  --batch                         repair every DAMAGED file; names that already end\n"
    "                                  in _fixed are skipped when more than one is given\n"
    "  -d, --out-dir DIR               with --batch: write the outputs into DIR\n"
    "  --fix-crc | --no-fix-crc        verify and correct each entry's CRC-32 (default on)\n"
    "  --cross-ref | --no-cross-ref    use surviving central-directory records (default on)\n"
    "  --repair-gap | --no-repair-gap  rebuild entries whose local header was lost\n"
    "                                  (default off; needs --cross-ref)\n"
    "  --text-by-ext                   mark *.txt and *.asc entries as text (default off)\n"
    "  --own-stub | --keep-stub        self-extracting output: our stub, or the damaged\n"
    "                                  file's own (default own)\n"
    "  --padding                       pad self-extracting output to its old length\n"
    "  --temp-dir DIR                  folder for temporary files (default $TMPDIR or /tmp)\n"
    "  -j, --jobs N                    threads that verify entries, and files a batch\n"
    "                                  repairs at once (default 0: one per core; 1: one)\n"
    "  -f, --force                     overwrite an existing output without asking\n"
    "  -n, --no-clobber                never overwrite an existing output\n"
    "  -q, --quiet                     do not print the repair log\n"
    "  --log FILE                      also save the repair log to FILE when the run ends\n"
    "  --report FILE                   save what was found in each entry to FILE as JSON\n"
    "                                  (- for standard output)\n"
    "  --rescue DIR                    write the content of each damaged entry below DIR,\n"
    "                                  unknown bytes as their likeliest values (the\n"
    "                                  report lists them as holes)\n"
    "  --rescue-zeros                  write the unknown bytes of rescued entries as zeros\n"
    "  --rescue-window BYTES           compressed bytes before the damage in which a\n"
    "                                  flipped bit is looked for (default 16384)\n"
    "  --rescue-budget BYTES           bytes the search for a flipped bit may decode per\n"
    "                                  entry (default 268435456; 0: no search)\n"
    "  -h, --help                      show this help\n"
    "  --version                       show the version\n"
    "\n"
    "Exit status: 0 all repaired, every entry whole; 1 any failed; 2 usage error;\n"
    "3 all written, but some entries damaged, cut off or not verifiable (see the summary);\n"
    "4 repaired, but the log or the report could not be written in full;\n"
    "128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n"
    "With --test: 0 sound, nothing to repair; 3 damaged, a repair would salvage it;\n"
    "1 hopeless, nothing could be salvaged.\n";

const char* const kUsageHint = "Try 'tovik-cli --help' for more information.";

namespace {

// A count of bytes in decimal; sets `error` for anything else.
uint64_t ByteCount(const std::string& text, std::string& error) {
    // Nineteen digits at most reach 9999999999999999999, which fits in 64 bits, so stoull cannot
    // throw for range. Letting only digits through also keeps out "-1", which stoull would accept
    // and wrap.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        error = "'" + text + "' is not a number of bytes";
        // Zero is a valid count as well, so callers go by `error`, not by the result.
        return 0;
    }
    return std::stoull(text);
}

// A thread count in decimal, 0 to kMaxThreads; sets `error` for anything else.
constexpr int32_t kMaxThreads = 1024;

int32_t ThreadCount(const std::string& text, std::string& error) {
    // The length is tested before stoi runs, so a long row of digits is refused rather than thrown
    // on. "1024" passes; "1025" is too large and "01024" too long.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) > kMaxThreads) {
        error = "'" + text + "' is not a number of threads (0 to " + std::to_string(kMaxThreads) + ")";
        return 0;
    }
    return std::stoi(text);
}

// Long options without a short form get codes past any character.
enum TLongOnly : int {
    // kFixCrc has to stay the lowest: OptionError takes any code from it upwards as a long option,
    // and anything below as a letter.
    kFixCrc = 256, kNoFixCrc, kCrossRef, kNoCrossRef, kRepairGap, kNoRepairGap, kTextByExt, kOwnStub, kKeepStub,
    kPadding, kBatch, kTempDir, kLog, kReport, kRescue, kRescueZeros, kRescueWindow, kRescueBudget, kVersion,
};

// The leading colon makes getopt_long return ':' for a missing value, where it would otherwise
// return '?' as for an unknown option. Only d and j take a value, which must agree with their long
// forms below.
constexpr char kShortOptions[] = ":fnqhtd:j:";

// An option with a short form returns its letter, so both spellings share one case in Apply.
// getopt_long also takes unambiguous beginnings, "--pad" for "--padding", so a new name can make a
// shortened one ambiguous. The entry of nulls ends the table.
constexpr option kLongOptions[] = {
    {"fix-crc", no_argument, nullptr, kFixCrc},
    {"no-fix-crc", no_argument, nullptr, kNoFixCrc},
    {"cross-ref", no_argument, nullptr, kCrossRef},
    {"no-cross-ref", no_argument, nullptr, kNoCrossRef},
    {"repair-gap", no_argument, nullptr, kRepairGap},
    {"no-repair-gap", no_argument, nullptr, kNoRepairGap},
    {"text-by-ext", no_argument, nullptr, kTextByExt},
    {"own-stub", no_argument, nullptr, kOwnStub},
    {"keep-stub", no_argument, nullptr, kKeepStub},
    {"padding", no_argument, nullptr, kPadding},
    {"batch", no_argument, nullptr, kBatch},
    {"test", no_argument, nullptr, 't'},
    {"out-dir", required_argument, nullptr, 'd'},
    {"temp-dir", required_argument, nullptr, kTempDir},
    {"jobs", required_argument, nullptr, 'j'},
    {"force", no_argument, nullptr, 'f'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"log", required_argument, nullptr, kLog},
    {"report", required_argument, nullptr, kReport},
    {"rescue", required_argument, nullptr, kRescue},
    {"rescue-zeros", no_argument, nullptr, kRescueZeros},
    {"rescue-window", required_argument, nullptr, kRescueWindow},
    {"rescue-budget", required_argument, nullptr, kRescueBudget},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Applies one option getopt_long returned; false when it is not one.
bool Apply(int code, const std::string& value, TCliOptions& options, std::string& error) {
    // Opposite switches write the same field, so the later one on the line wins: "-f -n" ends as
    // kNever.
    TSetting& s = options.setting;
    switch (code) {
    case kFixCrc: s.FixCRC = true; break;
    case kNoFixCrc: s.FixCRC = false; break;
    case kCrossRef: s.CrossRef = true; break;
    case kNoCrossRef: s.CrossRef = false; break;
    case kRepairGap: s.RepairGap = true; break;
    case kNoRepairGap: s.RepairGap = false; break;
    case kTextByExt: s.ChkText = true; break;
    case kOwnStub: s.TovikStub = true; break;
    case kKeepStub: s.TovikStub = false; break;
    case kPadding: s.AddPadding = true; break;
    case kBatch: options.batch = true; break;
    case 't': options.test = true; break;
    case 'd': options.outDir = value; break;
    case kTempDir: s.TempDir = value; break;
    // A refused value still stores 0 here; the caller then drops the options because `error` is
    // set.
    case 'j': s.Threads = ThreadCount(value, error); break;
    case 'f': options.overwrite = TOverwrite::kForce; break;
    case 'n': options.overwrite = TOverwrite::kNever; break;
    case 'q': options.quiet = true; break;
    case kLog: options.logFile = value; break;
    case kReport: options.reportFile = value; break;
    case kRescue: s.RescueFolder = value; break;
    case kRescueZeros: options.rescue.unknownAsZeros = true; break;
    case kRescueWindow: options.rescue.correctionWindow = ByteCount(value, error); break;
    case kRescueBudget: options.rescue.correctionBudget = ByteCount(value, error); break;
    case 'h': options.help = true; break;
    case kVersion: options.version = true; break;
    default: return false;
    }
    return true;
}

// The line for what getopt_long refused: `code` is '?' or ':', `code` the
// option it stopped at (0 for an unknown long one), `word` the command-line
// word it last took (a bundle of short options may still be under way).
std::string OptionError(int code, int stoppedAt, const std::string& word) {
    const std::string longName = word.substr(0, word.find('='));
    // With "--quiet -xq" the scan stops at 'x' while the bundle is unfinished, so `word` is still
    // "--quiet"; no test here matches and the message names "-x". "--test=1" stops at 't', a
    // letter too, and is known as long by its '='.
    const bool isLong = word.rfind("--", 0) == 0 &&
                        (code == ':' || stoppedAt == 0 || stoppedAt >= kFixCrc || word.find('=') != std::string::npos);
    const std::string name = isLong ? longName : "-" + std::string(1, static_cast<char>(stoppedAt));
    if (code == ':') return "option " + name + " needs a value";
    // An unknown long option leaves 0 in `stoppedAt`; a known one refused with '?' was given a
    // value it does not take, as in "--batch=1".
    if (isLong && stoppedAt != 0) return "option " + name + " takes no value";
    return "unknown option " + name;
}

// The fixed name in the output folder: "<dir>/<fixed name of the source's
// base name>".
std::string InFolder(const std::string& folder, const std::string& source) {
    // The source's own folder is dropped, so a/x.zip and b/x.zip get the same name here; BatchJobs
    // tells them apart.
    const std::string fixed = GetFixedFileName(std::filesystem::path(source).filename().string());
    // An empty folder gives the bare name, not one below the root.
    return folder.empty() || folder.back() == '/' ? folder + fixed : folder + "/" + fixed;
}

// A batch's outputs, each name given once: a second source of the same
// fixed name gets "<stem>-2", then "-3" and so on, before the suffix.
std::vector<TRepairJob> BatchJobs(const std::vector<std::string>& sources, const std::optional<std::string>& outDir) {
    std::vector<TRepairJob> jobs;
    // Holds the names given in this batch only; files already on disk are not looked at here.
    std::set<std::string> taken;
    for (const auto& source : sources) {
        const auto nameFor = [&](const std::string& s) { return outDir ? InFolder(*outDir, s) : GetFixedFileName(s); };
        std::string target = nameFor(source);
        for (int n = 2; taken.contains(target); ++n) {
            // The number goes into the source's name before the fixed name is made from it: for
            // b/x.zip, stem "b/x" and rest ".zip" give b/x-2.zip. This relies on the stem being
            // the unchanged beginning of the source.
            const std::string stem = StripFileExt(source);
            target = nameFor(stem + "-" + std::to_string(n) + source.substr(stem.size()));
        }
        // Numbered names count as taken too. After x.zip twice, a third source x-2.zip finds its
        // name in use and is tried as x-2-2.zip.
        taken.insert(target);
        jobs.push_back({source, target});
    }
    return jobs;
}

// What the names and switches cannot go with, once all are read.
std::string CombinationError(const TCliOptions& options, const std::vector<std::string>& names) {
    const TSetting& s = options.setting;
    // Judged on the final values, so the order of the two switches on the line does not matter.
    if (s.RepairGap && !s.CrossRef) return "--repair-gap needs --cross-ref";
    // Must stay ahead of the checks below that read names[0].
    if (names.empty()) return "no damaged file given";
    if (!options.batch && names.size() > 2) return "too many file names (use --batch to repair several files)";
    if (options.outDir && !options.batch) return "--out-dir goes with --batch; give the OUTPUT name instead";
    const bool readsStdin = std::find(names.begin(), names.end(), kStandardStream) != names.end();
    if (options.batch && readsStdin) return "standard input (-) cannot be part of a batch";
    // Standard input has no file name to derive an output name from; a test writes nothing and
    // needs none.
    if (!options.batch && !options.test && names[0] == kStandardStream && names.size() == 1) {
        return "the repair of standard input (-) needs an OUTPUT name";
    }
    // An option that was not given compares unequal to any string, so a missing --log passes.
    if (options.logFile == kStandardStream) return "--log - is the repair log printed as it is: leave --log out";
    const bool outputIsStdout = !options.batch && names.size() == 2 && names[1] == kStandardStream;
    // Both would be mixed in one stream.
    if (outputIsStdout && options.reportFile == kStandardStream) {
        return "the output and the report cannot both go to standard output";
    }
    return {};
}

}  // namespace

bool IsFixedName(const std::string& name) {
    // The folder goes first, so x_fixed/a.zip does not count as fixed.
    const std::string stem = StripFileExt(std::filesystem::path(name).filename().string());
    constexpr std::string_view kSuffix = "_fixed";
    // Something must stand before the suffix: plain "_fixed.zip" is no repaired name.
    return stem.size() > kSuffix.size() && stem.ends_with(kSuffix);
}

std::optional<TCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    TCliOptions options;
    options.setting.TempDir = GetTempDir();
    // getopt_long starts at index 1, so a program name has to fill index 0.
    std::vector<std::string> words = {"tovik-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers, and optarg later, point into `words`, which must not grow or change from
    // here on.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Zero instead of 1 also resets the hidden position inside a bundle, which a parse that failed
    // midway leaves pointing into words since freed.
    optind = 0;  // a fresh scan, as for a new program
    // Keeps getopt_long from printing its own message; the caller gets `error` instead.
    opterr = 0;
    const int argc = static_cast<int>(words.size());
    for (int code; (code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
        if (code == '?' || code == ':') {
            // optind is at least 1 once the scan has begun. If the first word is an unfinished
            // bundle, this yields the program name, which OptionError does not take for a long
            // option.
            error = OptionError(code, optopt, argv[static_cast<size_t>(optind - 1)]);
            return std::nullopt;
        }
        // optarg is null for an option without a value, and a std::string cannot be built from
        // null.
        Apply(code, optarg != nullptr ? optarg : "", options, error);
        if (!error.empty()) return std::nullopt;
    }
    // Returned before the names are checked, so --help works alone, with `jobs` left empty. A bad
    // option anywhere among the options still wins, since all are read first.
    if (options.help || options.version) return options;
    // getopt_long moved the names behind the options, in argv.
    const std::vector<std::string> names(argv.begin() + optind, argv.end() - 1);
    // A test takes no OUTPUT: several names are a batch to check.
    if (options.test && names.size() > 1) options.batch = true;
    // Comes after the switch to batch above, or --test with three names would be refused as too
    // many.
    error = CombinationError(options, names);
    if (!error.empty()) return std::nullopt;
    if (options.batch) {
        std::vector<std::string> sources;
        // A single name is repaired even when it ends in the suffix. With several, all may be
        // skipped, so a batch can succeed with no jobs.
        for (const auto& name : names) {
            (names.size() > 1 && IsFixedName(name) ? options.alreadyFixed : sources).push_back(name);
        }
        options.jobs = BatchJobs(sources, options.outDir);
    } else {
        // names[0] exists, as CombinationError refused an empty list. A single tested file gets a
        // target too, though nothing is written to it.
        options.jobs.push_back({names[0], names.size() == 2 ? names[1] : GetFixedFileName(names[0])});
    }
    return options;
}

}  // namespace kelvane::cli
