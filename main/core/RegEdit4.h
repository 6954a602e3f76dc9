/* The registry export format REGEDIT4 as plain data: parse() turns a file's bytes into a
 * Document and format() turns one back into bytes; nothing here touches a file.
 *
 *   REGEDIT4
 *
 *   [HKEY_CURRENT_USER\Software\Maker\Product\1.0\Options]
 *   "Name"="text, with \\ and \" escaped"
 *   "Count"=dword:0000000a
 *   "Path"=hex(2):25,50,41,54,48,25,00
 *   "Blob"=hex:01,02,\
 *     03
 *   @="the key's default value"
 *   ; a comment
 *
 * hex(N): carries a value of any type N (hexadecimal) as its bytes, hex: is type 3, and a line
 * ending in a backslash continues the byte list. Text that cannot stand between quotes (a line
 * break) is written as hex(1):, the plain-text type, with its terminating NUL.
 *
 * A document keeps every line it could read as it was read, so format(parse(bytes)) gives the
 * same lines back (ended by LF); only values changed through putValue() are formatted anew. Lines
 * that hold nothing usable (bad syntax, a value shadowed by a later one of the same name) are
 * counted in `dropped` and are not written back. Key and value names compare as the registry
 * compares them, ASCII letters without case; each section and document keeps an index by name, so
 * reading a file and looking values up take time in proportion to its size.
 */
#pragma once

#include "RegistryStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace regedit4 {

struct Value {
    std::string name;           // "" is the key's default value, written "@"
    std::uint32_t type = RegSz; // RegType numbering
    std::string data;           // the value's bytes; texts end in NUL, integers are little-endian
};

struct Entry {
    std::optional<Value> value; // none for blank and comment lines
    std::string text;           // the lines as read; empty for a value that must be formatted
};

struct Section {
    std::string name; // full key name, "HKEY_CURRENT_USER\..."
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index; // folded value name -> entry
};

struct Document {
    std::vector<Entry> lead; // blank and comment lines before the first section
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> index; // folded key name -> section
    int dropped = 0;
};

// name with ASCII letters in lower case: the form names are compared in.
std::string foldName(std::string_view name);

Document parse(std::string_view bytes);
std::string format(const Document& doc);

Section* findSection(Document& doc, std::string_view name);
const Value* findValue(const Section& section, std::string_view name);
// A key also exists when only keys below it have sections, as a real export may leave out
// keys that hold no values.
bool keyExists(const Document& doc, std::string_view name);
// The section of that name, added at the end (after a blank line) when there is none.
Section& ensureSection(Document& doc, const std::string& name);
// Replaces the value of the same name where it stands, or adds it after the last value.
void putValue(Section& section, Value value);

} // namespace regedit4
