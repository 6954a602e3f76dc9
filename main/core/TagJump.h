// Tag jump: the editor command line built from the output line under the caret, and the
// start of the editor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// Upper: the whole template is upper-cased first (ASCII letters), as Windows, whose program
// and file names ignore case, always did. Keep: the template stays as typed, because POSIX
// names are case-sensitive. In both, "$F" and "$L" are found in either case.
enum class TemplateCase { Keep, Upper };

#ifdef _WIN32
inline constexpr TemplateCase NativeTemplateCase = TemplateCase::Upper;
#else
inline constexpr TemplateCase NativeTemplateCase = TemplateCase::Keep;
#endif

// The command line that a tag jump starts, from the editor template editorCmd and the text
// of the screen line that holds the caret. The file text is what precedes the line's first
// "(" (the whole line without one); the line text is the run of digits directly behind it.
// The first "$F" of the template takes the file text; the first "$L" takes the line text
// when the line holds a "(" and stays otherwise. Text taken from the line is never searched
// for placeholders. No value when the template or the line is empty: nothing is started.
std::optional<std::string> TagJumpCommand(std::string_view editorCmd, std::string_view line,
                                          TemplateCase templateCase = NativeTemplateCase);

// Starts the editor from commandLine without a shell (the first argument names the program,
// found through PATH when it holds no "/") and does not wait for it. The editor gets Kelvane's
// environment and current folder, standard input from the null device, none of Kelvane's
// other open files, and a session and process group of its own. False when it cannot be
// started: an empty line, a program that is missing or cannot be executed.
bool RunEditor(const std::string& commandLine);

} // namespace kelvane
