/*
 * Produces the bytes of a saved result file, passes them on to be written, and words the message
 * for a failed save. Content is pushed: WriteResultFile runs the callback of each chosen pane on
 * the sink and uses breaks only for the separator, so the callbacks must convert their own line
 * breaks, for which WriteSavedBytes serves.
 */
#include "ResultFile.h"

namespace kelvane {

std::string_view SavedLineBreak(SavedBreaks breaks) {
    return breaks == SavedBreaks::CrLf ? "\r\n" : "\n";
}

void WriteSavedBytes(std::string_view bytes, SavedBreaks breaks, const ContentSink& sink) {
    if (breaks == SavedBreaks::AsCollected) {
        sink(bytes);
        return;
    }
    char buffer[16 * 1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Room for a CR LF.
        if (used + 2 > sizeof buffer) {
            // One input byte can become two, so the buffer is emptied once fewer than two bytes
            // are free, that is at 16383 used.
            sink({buffer, used});
            used = 0;
        }
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair is one break, so its LF is skipped. Pairs are matched within one call
            // only.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            buffer[used++] = '\r';
            buffer[used++] = '\n';
        } else {
            buffer[used++] = c;
        }
    }
    if (used > 0)
        sink({buffer, used});
}

void WriteResultFile(SaveArea area, SavedBreaks breaks, const PaneContent& stdOut,
                     const PaneContent& stdErr, const ContentSink& sink) {
    if (area != SaveArea::StdErr)
        stdOut(sink);
    if (area == SaveArea::Both)
        sink(SavedLineBreak(breaks));
    if (area != SaveArea::StdOut)
        stdErr(sink);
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
    // "out" becomes "out.txt" and "out.log" stays; a path without a file name is returned
    // unchanged.
    if (!FileNamePart(name, 'N', style).empty() && FileNamePart(name, 'E', style).empty())
        name += ".txt";
    return name;
}

void SaveResultFile(const std::string& path, const ContentSource& content) {
    WriteFileAtomically(NativePath(path), content);
}

} // namespace kelvane
