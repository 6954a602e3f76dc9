// Throughput of ruvek against xxd, hexdump -C and cat of a file as large as
// ruvek's output (the cost of moving the output alone), measured side by side
// in one run on 64 MiB of random bytes and 64 MiB of UTF-8 Japanese text, in
// the C, UTF-8 and Shift-JIS locales. Every program writes to /dev/null; each
// figure is the best of several runs. One summary line per figure:
//   NAME: VALUE UNIT (reference VALUE UNIT, ratio R)
// with VALUE the MiB of input dumped per second.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// An empty ruvek path marks the one required option as not given; the other fields keep these
// defaults unless an option replaces them.
struct Options {
    std::string ruvek;
    // Relative to the current directory. The input files and compiled locales stay here and are
    // reused by later runs.
    fs::path work = "ruvek-bench";
    std::uint64_t mib = 64;
    int runs = 5;     // ruvek, xxd and cat
    int slowRuns = 1; // hexdump -C, which takes seconds per run
    bool cpuClock = true;
};

// splitmix64: fixed data from run to run.
struct Random {
    // The seed, then a running counter: each call adds an odd constant modulo 2^64 and scrambles a
    // copy, so equal seeds give equal sequences.
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// Appends cp as one, two or three bytes, which covers code points up to 0xFFFF; the callers here
// stay below 0xA000. For example 0x3042 has the top bits 3, the middle six bits 1 and the low six
// bits 2, and so becomes E3 81 82.
void AppendUtf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void MakeRandom(const fs::path& path, std::uint64_t size) {
    Random r{0x5EED};
    // 65536 words of 8 bytes, so the file is written in pieces of 512 KiB.
    std::vector<std::uint64_t> chunk(1 << 16);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < size;) {
        for (auto& w : chunk)
            w = r.next();
        // The last piece is cut to what is left, so the file gets exactly size bytes even when
        // size is no multiple of the chunk.
        const auto n = std::min<std::uint64_t>(size - done, chunk.size() * 8);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Lines of hiragana, katakana and kanji with Japanese punctuation and a few
// ASCII digits, cut to the exact size at a character boundary and padded with
// line feeds.
void MakeJapanese(const fs::path& path, std::uint64_t size) {
    Random r{0x7A7A};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        // 20 to 59 characters per line, not counting the line feed.
        const int len = 20 + static_cast<int>(r.next() % 40);
        for (int i = 0; i < len; ++i) {
            // One draw gives both the class, from its remainder by 100, and the character within
            // the class, from its bits above the lowest eight. The shares are 45 % hiragana, 15 %
            // katakana, 32 % kanji, 4 % punctuation and 4 % digits. The ranges end at 0x3093,
            // 0x30F3 and 0x9F9F, so everything but the digits and line feeds takes three bytes.
            const auto pick = r.next();
            const unsigned kind = pick % 100;
            if (kind < 45)
                AppendUtf8(text, 0x3041 + (pick >> 8) % 0x53); // hiragana
            else if (kind < 60)
                AppendUtf8(text, 0x30A1 + (pick >> 8) % 0x53); // katakana
            else if (kind < 92)
                AppendUtf8(text, 0x4E00 + (pick >> 8) % 0x51A0); // kanji
            else if (kind < 96)
                AppendUtf8(text, (pick & 0x100) ? 0x3001 : 0x3002); // 、。
            else
                AppendUtf8(text, '0' + (pick >> 8) % 10);
        }
        text += '\n';
    }
    // text[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so it moves back to that character's lead byte. If size falls
    // on the third byte of a character, cut moves back by two and two line feeds fill the gap.
    std::size_t cut = size;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text.resize(size, '\n');
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(size));
}

struct Run {
    // Stays -1 when the program could not be started, and is also -1 when a signal ended it;
    // otherwise it is the exit status.
    int status = -1;
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds of the child
};

// Starts argv with the given environment, standard output to outPath.
Run Execute(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& outPath = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is empty, so a program that reads it cannot wait for the terminal. Standard
    // error is left as inherited, so the programs' messages remain visible.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawnp takes pointers to non-const char, hence the copies. They must stay unchanged
    // until the call, as av and ev point into their strings.
    std::vector<std::string> a = argv, e = env;
    std::vector<char*> av, ev;
    for (auto& s : a)
        av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e)
        ev.push_back(s.data());
    ev.push_back(nullptr);
    Run run;
    pid_t pid;
    // Taken before the spawn, so the wall time includes starting the process.
    const auto start = std::chrono::steady_clock::now();
    // The program is looked up on this process's own PATH; a PATH in env only reaches the child.
    if (posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0) {
        int ws = 0;
        struct rusage usage {};
        // wait4 rather than waitpid, because it also hands back the resource usage of this one
        // child; RUSAGE_CHILDREN would add up all earlier ones. A wait interrupted by a signal is
        // repeated.
        while (wait4(pid, &ws, 0, &usage) < 0 && errno == EINTR) {
        }
        run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return run;
}

// Smallest time in seconds over the runs, with at least one run even if runs is 0 or less. A
// single failed run makes the whole result -1, which Figure prints as failed.
double Best(const std::vector<std::string>& argv, const std::vector<std::string>& env, int runs,
            bool cpuClock) {
    double best = 1e30;
    for (int i = 0; i < std::max(runs, 1); ++i) {
        const Run r = Execute(argv, env);
        if (r.status != 0) {
            std::cerr << "ruvek_bench: " << argv[0] << " failed (status " << r.status << ")\n";
            return -1;
        }
        best = std::min(best, cpuClock ? r.cpu : r.wall);
    }
    return best;
}

std::string Env(const char* key, const std::string& value) {
    return std::string(key) + "=" + value;
}

// Compiles the locale into dir unless an earlier run left it there. The path given to localedef
// contains a slash, which makes it write a directory there instead of adding to the system's
// locale archive. Success is judged by the LC_CTYPE file and not by the exit status, as localedef
// can report warnings through its status and still, with -c, write the locale.
bool MakeLocale(const fs::path& dir, const std::string& name, const std::string& charmap) {
    if (fs::exists(dir / name / "LC_CTYPE"))
        return true;
    fs::create_directories(dir);
    Execute({"localedef", "-c", "-i", "ja_JP", "-f", charmap, (dir / name).string()},
            {"PATH=/usr/bin:/bin"});
    return fs::exists(dir / name / "LC_CTYPE");
}

// The name is pasted into the shell command unquoted, so pass plain command names only.
bool Have(const std::string& program) {
    return Execute({"sh", "-c", "command -v " + program + " >/dev/null"}, {"PATH=/usr/bin:/bin"})
               .status == 0;
}

// Both rates count MiB of input, so the ratio of rates is refSeconds / seconds, and above 1 means
// that ruvek is faster. With 64 MiB, 0.5 s and a reference of 1 s it prints 128 MiB/s, reference
// 64 MiB/s, ratio 2.00. Times of zero or less, among them the -1 from Best, cannot be divided by
// and print as failed.
void Figure(const std::string& name, double mib, double seconds, double refSeconds) {
    char line[256];
    if (seconds <= 0 || refSeconds <= 0) {
        std::snprintf(line, sizeof line, "%s: failed", name.c_str());
    } else {
        std::snprintf(line, sizeof line, "%s: %.0f MiB/s (reference %.0f MiB/s, ratio %.2f)",
                      name.c_str(), mib / seconds, mib / refSeconds, refSeconds / seconds);
    }
    std::cout << line << std::endl;
}

int Usage() {
    std::cerr << "usage: ruvek_bench --ruvek PATH [--work DIR] [--mib N] [--runs N] [--slow-runs N]"
                 " [--clock cpu|wall]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    Options o;
    // Options come in pairs of key and value. An unknown key, or a clock other than cpu or wall,
    // ends in the usage text.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--ruvek")
            o.ruvek = value;
        else if (key == "--work")
            o.work = value;
        else if (key == "--mib")
            o.mib = std::stoull(value);
        else if (key == "--runs")
            o.runs = std::stoi(value);
        else if (key == "--slow-runs")
            o.slowRuns = std::stoi(value);
        else if (key == "--clock" && (value == "cpu" || value == "wall"))
            o.cpuClock = value == "cpu";
        else
            return Usage();
    }
    // With complete pairs argc is odd, counting the program name. An even argc means a last key
    // without its value, which the loop above leaves unread.
    if (o.ruvek.empty() || argc % 2 == 0)
        return Usage();

    fs::create_directories(o.work);
    const std::uint64_t size = o.mib << 20;
    const fs::path randomFile = o.work / "random.bin";
    const fs::path japaneseFile = o.work / "japanese-utf8.txt";
    // An existing file is kept if its size fits; its content is not compared. After a change to
    // the generators or their seeds, delete the files in the work directory, or the old data is
    // measured again.
    if (!fs::exists(randomFile) || fs::file_size(randomFile) != size)
        MakeRandom(randomFile, size);
    if (!fs::exists(japaneseFile) || fs::file_size(japaneseFile) != size)
        MakeJapanese(japaneseFile, size);

    const fs::path locales = o.work / "locales";
    struct Locale {
        std::string label;
        std::vector<std::string> env;
    };
    // The C locale needs no compiling, so it is always measured. The other two join only if their
    // locale could be made, and LOCPATH points the C library to them.
    std::vector<Locale> localeList{{"C", {"LC_ALL=C"}}};
    if (MakeLocale(locales, "ja_JP.UTF-8", "UTF-8"))
        localeList.push_back({"UTF-8", {"LC_ALL=ja_JP.UTF-8", Env("LOCPATH", locales.string())}});
    else
        std::cout << "# no ja_JP.UTF-8 locale (localedef failed): UTF-8 figures left out\n";
    if (MakeLocale(locales, "ja_JP.SJIS", "SHIFT_JIS"))
        localeList.push_back(
            {"Shift-JIS", {"LC_ALL=ja_JP.SJIS", Env("LOCPATH", locales.string())}});
    else
        std::cout << "# no ja_JP.SJIS locale (localedef failed): Shift-JIS figures left out\n";

    const bool haveXxd = Have("xxd"), haveHexdump = Have("hexdump");
    std::cout << "# ruvek " << o.ruvek << "; " << o.mib << " MiB per file; output to /dev/null; "
              << "best of " << o.runs << " runs (hexdump -C: " << o.slowRuns << "); "
              << (o.cpuClock ? "user + system CPU time" : "wall-clock time") << "\n";
    if (!haveXxd || !haveHexdump)
        std::cout << "# xxd (package xxd) or hexdump (package bsdextrautils) missing: "
                     "their figures are left out\n";

    const double mib = static_cast<double>(o.mib);
    for (const auto& [fileLabel, file] : std::vector<std::pair<std::string, fs::path>>{
             {"random", randomFile}, {"japanese", japaneseFile}}) {
        // The input file is the same UTF-8 or random data in each locale; only the environment
        // changes.
        for (const auto& loc : localeList) {
            auto env = loc.env;
            env.push_back("PATH=/usr/bin:/bin");
            const std::string name = "ruvek " + fileLabel + " " + loc.label;
            // ruvek's own output once, for its size and as cat's input.
            const fs::path output = o.work / "ruvek-output.txt";
            // Repeated for each file and locale, so that cat is measured on the output belonging
            // to the same figure.
            if (Execute({o.ruvek, file.string()}, env, output.string()).status != 0) {
                std::cout << name << ": ruvek failed\n";
                continue;
            }
            // Measured once and set against all the references below, so their ratios share one
            // ruvek time.
            const double ruvek = Best({o.ruvek, file.string()}, env, o.runs, o.cpuClock);
            if (haveXxd)
                Figure(name + " vs xxd", mib, ruvek,
                       Best({"xxd", file.string()}, env, o.runs, o.cpuClock));
            if (haveHexdump)
                Figure(name + " vs hexdump -C", mib, ruvek,
                       Best({"hexdump", "-C", file.string()}, env, o.slowRuns, o.cpuClock));
            // cat reads ruvek's output, but its rate is still given per MiB of input, like
            // ruvek's, so the two can be compared directly. The size in the label is that of the
            // output, rounded down to whole MiB.
            const double cat = Best({"cat", output.string()}, env, o.runs, o.cpuClock);
            Figure(name + " vs cat of its output (" + std::to_string(fs::file_size(output) >> 20) +
                       " MiB)",
                   mib, ruvek, cat);
            fs::remove(output);
        }
    }
    return 0;
}
