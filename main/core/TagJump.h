// Tag jump: the file and line an output line names, the editor command line built from
// them, and the start of the editor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Which message forms an output line is read in. Classic: the file text is what precedes the
// line's first "(" (the whole line without one), the line text the run of digits directly
// behind it. Posix: first the forms this platform's tools write (see ParseTagLine), then the
// classic rule for any other line.
enum class MessageForms { Classic, Posix };

#ifdef _WIN32
inline constexpr MessageForms NativeMessageForms = MessageForms::Classic;
#else
inline constexpr MessageForms NativeMessageForms = MessageForms::Posix;
#endif

// Message: the line names a file and a line, as an error or warning does. Context: it names
// them only to say where the next message comes from (a compiler's include chain); a jump
// goes there, stepping through the messages passes it by. Other: no form matched; the
// classic rule gave the file and line text.
enum class TagLineKind { Other, Message, Context };

// The file and line that an output line names.
struct TagPlace {
    std::string fileText;
    std::optional<std::string> lineText; // none: the line holds no "(" under the classic rule
    TagLineKind kind = TagLineKind::Other;

    bool operator==(const TagPlace&) const = default;
};

// Reads the file and line named by one output line (without its line break).
//
// Posix forms, the first that matches wins; leading blanks are skipped in each:
//   file(line) or file(line,col), then ":" (a blank may come before it); the file holds
//     no ":" but that of a drive letter;
//   file:line, file:line:col, each followed by ":", "," or the end of the line, with the
//     file at the start of the line (gcc, clang, make, grep -n, ld); the file is not all
//     digits and holds no ": ", so times and "tool: text" lines are not taken;
//   rustc's "--> file:line:col" and "::: file:line:col";
//   Python's File "file", line N;
//   make's "prog: *** [file:line: target] Error N";
//   gcc's "In file included from file:line," and its "   from file:line:" lines (Context);
// any other line: the classic rule (kind Other).
TagPlace ParseTagLine(std::string_view line, MessageForms forms = NativeMessageForms);

// fileText as an absolute path: a relative name is joined to folder (a leading "./" dropped);
// absolute names, names with a drive letter ("C:\x.c", a Windows path that no folder here
// completes), empty ones and any name when folder is empty stay as they are.
std::string AbsoluteFileText(std::string_view fileText, std::string_view folder);

// The editor's arguments for a tag jump, from the editor template editorCmd and the output
// line. The template is split into arguments first, by the rules of SplitCommandLine (a quoted
// stretch groups blanks and the quotes are removed); then the first "$F" of those arguments
// takes the file text and the first "$L" the line text when the line has one ("$L" stays
// otherwise). So the file text is always inside exactly one argument, whatever it holds, and
// text taken from the line is never searched for placeholders. Under the Posix forms a
// relative file is made absolute against folder, the folder the command ran in. No value when
// the template or the line is empty: nothing is started.
std::optional<std::vector<std::string>>
TagJumpCommand(std::string_view editorCmd, std::string_view line,
               TemplateCase templateCase = NativeTemplateCase,
               MessageForms forms = NativeMessageForms, std::string_view folder = {});

// Starts the editor without a shell and does not wait for it. POSIX: args[0] names the program,
// found through PATH when it holds no "/", and the arguments reach it as they stand. Windows:
// the program gets one command line, args joined by JoinCommandLine (each argument quoted as
// the C run time splits it), and the system finds the program. The editor gets Kelvane's
// environment, standard input from the null device, none of Kelvane's other open files, and a
// session and process group of its own. It starts in folder, the folder the command ran in
// (Kelvane's own when folder is empty or cannot be entered; Windows keeps Kelvane's always).
// Throws CoreError (CannotStart, naming the joined command line) when it cannot be started: no
// arguments, a program that is missing or cannot be executed.
void RunEditor(const std::vector<std::string>& args, const std::string& folder = {});

} // namespace kelvane
