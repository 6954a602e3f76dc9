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
#include <vector>

namespace regedit4 {

// Positions of named items by name, ASCII letters without case: open addressing over one
// array, the names staying where the items keep them (nameOf(position) gives one).
class NameIndex {
public:
    static constexpr std::size_t npos = std::size_t(-1);

    template <class NameOf> std::size_t find(std::string_view name, const NameOf& nameOf) const {
        if (m_slots.empty())
            return npos;
        const std::uint32_t h = hash(name);
        for (std::size_t i = h & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& s = m_slots[i];
            if (s.position == 0)
                return npos;
            if (s.hash == h && sameName(nameOf(s.position - 1), name))
                return s.position - 1;
        }
    }
    // name must not be in the index yet.
    void insert(std::string_view name, std::size_t position);

    static bool sameName(std::string_view a, std::string_view b);

private:
    struct Slot {
        std::uint32_t position = 0; // item position + 1; 0 is a free slot
        std::uint32_t hash = 0;
    };
    static std::uint32_t hash(std::string_view name);
    void place(Slot slot);

    std::vector<Slot> m_slots; // a power of two long, at most half full
    std::size_t m_count = 0;
};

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
    NameIndex index; // entries that hold a value, by its name
};

struct Document {
    std::vector<Entry> lead; // blank and comment lines before the first section
    std::vector<Section> sections;
    NameIndex index; // sections by key name
    int dropped = 0;
};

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
