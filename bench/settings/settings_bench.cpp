// How long the settings file takes to parse, to look every value up through the store, to
// format and to save, beside the time of reading the same file's bytes and splitting them into
// lines, measured in the same run on files of 0.5 MB and 1 MB (about 40,000 and 80,000 short
// values in one key). Each figure is the best of several runs. One summary line per figure:
//   NAME SIZE: VALUE ms (reference VALUE ms, ratio R)
// Twice the size should take about twice the time.
#include "RegEdit4.h"
#include "RegFileStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kKey = "Software\\Halvern\\Kelvane\\1.0\\RecentList";

// A file of about `bytes` bytes; the number of values goes to values.
std::string settingsText(std::size_t bytes, int& values) {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\";
    text += kKey;
    text += "]\n";
    for (values = 0; text.size() < bytes; ++values)
        text += "\"File-" + std::to_string(values) + "\"=\"ls\"\n";
    return text;
}

double bestMs(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t sink = 0; // keeps the measured work from being optimised away

} // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("settings-bench");
    fs::create_directories(work);
    const int runs = 5;
    for (std::size_t bytes : {500000, 1000000}) {
        int values = 0;
        const std::string text = settingsText(bytes, values);
        const fs::path file = work / ("registry-" + std::to_string(values) + ".reg");
        std::ofstream(file, std::ios::binary) << text;
        char size[32];
        std::snprintf(size, sizeof size, "%.1f MB, %d values", double(text.size()) / 1e6, values);

        // The reference: the file's bytes read and cut into lines, nothing more.
        const double reference = bestMs(runs, [&] {
            std::string bytes = readBytes(file);
            std::vector<std::string_view> lines;
            std::string_view rest = bytes;
            for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
                lines.push_back(rest.substr(0, end));
                rest.remove_prefix(end + 1);
            }
            sink += lines.size();
        });
        auto report = [&](const char* name, double ms) {
            std::printf("%-24s %s: %8.2f ms (reference %.2f ms, ratio %.1f)\n", name, size, ms,
                        reference, ms / reference);
        };
        report("read and split", reference);
        report("parse", bestMs(runs, [&] { sink += regedit4::parse(text).sections.size(); }));
        const regedit4::Document doc = regedit4::parse(text);
        report("format", bestMs(runs, [&] { sink += regedit4::format(doc).size(); }));
        report("store: read every value", bestMs(runs, [&] {
                   RegFileStore store(file);
                   store.openKey(kKey, false);
                   for (int i = 0; i < values; ++i)
                       sink += store.readString("File-" + std::to_string(i)).size();
               }));
        report("store: write one, save", bestMs(runs, [&] {
                   RegFileStore store(file);
                   store.openKey(kKey, false);
                   store.writeString("File-0", "make");
                   store.flush();
               }));
    }
    std::printf("(%zu)\n", sink % 10);
    return 0;
}
