// Splitting of a command line into arguments by the Windows run-time rules,
// which Kelvane applies itself on POSIX before it starts the launcher, and
// the joining of arguments into one command line that splits back into them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Splits a command line as the Windows C run time splits its own:
// - runs of blanks and tabs separate arguments;
// - a double quote begins or ends a quoted stretch and is removed;
// - inside a quoted stretch, two double quotes give one literal double quote
//   and end the stretch;
// - 2n backslashes before a double quote give n backslashes, and the quote
//   keeps its role; 2n+1 give n backslashes and a literal double quote;
//   backslashes anywhere else are literal;
// - an argument that is only an empty quoted pair ("") is kept as an empty
//   argument: for running, "" must reach the command as an empty argument
//   (Kelvane's own switches drop such arguments instead);
// - the trailing bytes of a multi-byte character of the current locale's
//   encoding (LC_CTYPE) are never taken as a quote, blank or backslash.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Joins args into one command line that SplitCommandLine (and the Windows C
// run time) splits into exactly args again: an argument that is empty or
// holds a blank, tab, line break or double quote is put in double quotes,
// each of its literal quotes becomes \" and the backslashes that come right
// before a quote (its own or the closing one) are doubled. Other arguments
// stay as they are, backslashes included. Arguments are separated by one
// blank. Each argument must consist of whole characters of the locale's
// encoding.
std::string JoinCommandLine(const std::vector<std::string>& args);

// Removes every leading and trailing character whose code is 32 or less.
std::string TrimCommandLine(std::string_view line);

} // namespace kelvane
