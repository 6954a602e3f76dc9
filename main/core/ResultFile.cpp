#include "ResultFile.h"

#include "AtomicFile.h"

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

std::string SaveErrorMessage(CoreError::Kind kind, std::string_view path) {
    switch (kind) {
    case CoreError::Kind::CannotCreate:
        return "ファイル " + std::string(path) + " を作成できません";
    case CoreError::Kind::WriteFailed:
        return "ファイル書き込みエラー";
    default:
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

void SaveResultFile(const std::string& path, std::string_view content) {
    WriteFileAtomically(NativePath(path), content);
}

} // namespace kelvane
