#include "ResultFile.h"

#include "AtomicFile.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvane {

std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ResultFileContent(SaveArea area, std::string_view stdOut, std::string_view stdErr) {
    switch (area) {
    case SaveArea::StdOut:
        return ToCrLf(stdOut);
    case SaveArea::StdErr:
        return ToCrLf(stdErr);
    case SaveArea::Both:
        break;
    }
    // The separator is written even when standard output already ends its last line.
    return ToCrLf(stdOut) + "\r\n" + ToCrLf(stdErr);
}

std::string SaveErrorMessage(SaveError error, std::string_view path) {
    switch (error) {
    case SaveError::CannotCreate:
        return "ファイル " + std::string(path) + " を作成できません";
    case SaveError::WriteError:
        return "ファイル書き込みエラー";
    case SaveError::None:
        break;
    }
    return {};
}

std::string WithDefaultExtension(std::string_view fileName, PathStyle style) {
    std::string name(fileName);
    if (!FileNamePart(name, 'N', style).empty() && FileNamePart(name, 'E', style).empty())
        name += ".txt";
    return name;
}

namespace {

std::filesystem::path nativePath(const std::string& path) {
#ifdef _WIN32
    // Names come in the ANSI code page.
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), wide.data(), length);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(path);
#endif
}

} // namespace

SaveResult SaveResultFile(const std::string& path, std::string_view content) {
    try {
        WriteFileAtomically(nativePath(path), content);
        return {};
    } catch (const EFileError& e) {
        return SaveResult{e.step() == EFileError::Step::Create ? SaveError::CannotCreate
                                                               : SaveError::WriteError,
                          e.errorNumber(), e.file().string()};
    }
}

} // namespace kelvane
