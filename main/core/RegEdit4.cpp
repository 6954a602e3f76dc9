/*
 * Turns REGEDIT4 text into a Document and back, and looks up or changes keys and values in
 * between. parse() cuts the bytes into lines, files them as entries under their sections and
 * enters each value and section in a NameIndex by its position. format() then writes an entry's
 * stored text, or builds a line through formatValue() where putValue() has cleared that text. The
 * indexes hold positions only, so an entry that holds a value must never move: code here appends
 * entries, replaces them in place or inserts them after the last value.
 */
#include "RegEdit4.h"

#include <algorithm>

namespace regedit4 {

namespace {

// Does not depend on the locale: bytes above 127 pass unchanged, so accented letters that differ
// in case keep two names distinct.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return NameIndex::sameName(a, b);
}

// Gives NameIndex::find() the name at a position. It dereferences the value unchecked, which holds
// because only entries with a value are put in the section's index.
auto valueNames(const Section& section) {
    return [&section](std::size_t i) -> std::string_view { return section.entries[i].value->name; };
}

auto sectionNames(const Document& doc) {
    return [&doc](std::size_t i) -> std::string_view { return doc.sections[i].name; };
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fails on an empty text, on more than maxDigits digits or on any other character, signs and
// blanks included. Callers pass at most 8 digits, so the 32-bit result cannot overflow.
std::optional<std::uint32_t> parseHexNumber(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = n * 16 + std::uint32_t(d);
    }
    return n;
}

// Reads a quoted text at the start of s; on success s is left after the closing quote.
std::optional<std::string> parseQuoted(std::string_view& s) {
    // On failure s is left as it was, since it is only advanced once the closing quote is found.
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                return std::nullopt;
            c = s[++i];
        }
        out += c;
    }
    return std::nullopt;
}

// One trailing comma is allowed and an empty list gives no bytes, but an empty item in the middle,
// as in 01,,02, fails. A single digit counts as a byte, so 1 reads as 01.
std::optional<std::string> parseHexBytes(std::string_view s) {
    std::string out;
    s = trimRight(s);
    if (!s.empty() && s.back() == ',')
        s.remove_suffix(1);
    while (!s.empty()) {
        std::size_t comma = s.find(',');
        std::string_view item = trimRight(trimLeft(s.substr(0, comma)));
        auto byte = parseHexNumber(item, 2);
        if (!byte)
            return std::nullopt;
        out += char(*byte);
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    }
    return out;
}

// Parses the value that starts at lines[at]; a hex list may take further lines, whose number
// goes to used. Gives nothing for a line that is not a value this format knows.
std::optional<Value> parseValue(const std::vector<std::string_view>& lines, std::size_t at,
                                std::size_t& used) {
    // Kept up to date on failure too, so that parse() skips and counts the continuation lines of a
    // broken hex list instead of reading them as values of their own.
    used = 1;
    std::string_view s = trimLeft(lines[at]);
    Value v;
    if (!s.empty() && s.front() == '@') {
        s.remove_prefix(1);
    } else {
        auto name = parseQuoted(s);
        if (!name)
            return std::nullopt;
        v.name = *name;
    }
    s = trimLeft(s);
    if (s.empty() || s.front() != '=')
        return std::nullopt;
    s = trimLeft(s.substr(1));

    if (!s.empty() && s.front() == '"') {
        auto text = parseQuoted(s);
        if (!text || !trimRight(s).empty())
            return std::nullopt;
        // The terminating NUL is not in the file, so it is added here; formatValue() expects it
        // and takes it off again.
        v.type = RegSz;
        v.data = *text + '\0';
        return v;
    }
    if (s.starts_with("dword:")) {
        auto n = parseHexNumber(trimRight(s.substr(6)), 8);
        if (!n)
            return std::nullopt;
        v.type = RegDword;
        // Stores the lowest byte first: dword:0000000a becomes the bytes 0a 00 00 00.
        for (int i = 0; i < 4; ++i)
            v.data += char((*n >> (8 * i)) & 0xff);
        return v;
    }
    if (!s.starts_with("hex"))
        return std::nullopt;
    s.remove_prefix(3);
    v.type = RegBinary;
    if (s.starts_with("(")) {
        std::size_t close = s.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        auto type = parseHexNumber(s.substr(1, close - 1), 8);
        if (!type)
            return std::nullopt;
        v.type = *type;
        s.remove_prefix(close + 1);
    }
    if (!s.starts_with(":"))
        return std::nullopt;
    std::string list(s.substr(1));
    while (trimRight(list).ends_with('\\')) {
        if (at + used >= lines.size())
            return std::nullopt;
        list.resize(trimRight(list).size() - 1);
        list += trimLeft(lines[at + used]);
        ++used;
    }
    auto bytes = parseHexBytes(list);
    if (!bytes)
        return std::nullopt;
    v.data = *bytes;
    return v;
}

// The views point into bytes, which must outlive them. A final line break adds no empty last line,
// so format(), which ends each entry with one, does not grow the file on every round trip.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    return lines;
}

int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string formatValue(const Value& v) {
    static const char digits[] = "0123456789abcdef";
    std::string head = v.name.empty() ? "@=" : quote(v.name) + "=";
    if (v.type == RegSz) {
        std::string_view text(v.data);
        // The quoted form is used only if the first NUL, CR or LF is the very last byte. A text
        // with a line break, an inner NUL or no terminator falls through to hex(1):, which keeps
        // its bytes exactly. The length 3 is given because the search set itself begins with a
        // NUL.
        if (text.ends_with('\0') &&
            text.find_first_of(std::string_view("\0\r\n", 3)) == text.size() - 1) {
            text.remove_suffix(1);
            return head + quote(text);
        }
    }
    // A RegDword of any other length cannot be written as dword: and goes out as a hex list with
    // its type number instead.
    if (v.type == RegDword && v.data.size() == 4) {
        std::string out = head + "dword:";
        for (int i = 3; i >= 0; --i) {
            auto b = static_cast<unsigned char>(v.data[i]);
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    std::string out = head + "hex";
    if (v.type != RegBinary) {
        std::string type;
        // The test for an empty text makes type 0 come out as "0" rather than as empty brackets,
        // which parseValue() would refuse.
        for (std::uint32_t t = v.type; t != 0 || type.empty(); t /= 16)
            type.insert(type.begin(), digits[t % 16]);
        out += "(" + type + ")";
    }
    out += ':';
    // Continue on a new line before a line grows past 80 columns, as the registry editor does.
    std::size_t column = out.size();
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        auto b = static_cast<unsigned char>(v.data[i]);
        std::string item{digits[b >> 4], digits[b & 15]};
        if (i + 1 < v.data.size())
            item += ',';
        // The limit of 78 leaves room for the backslash. A continuation line starts at column 2
        // and takes 25 items of three characters, reaching 77; the next would pass 78 and moves
        // down. After a very long name the break comes directly after the colon, which
        // parseValue() also accepts.
        if (column + item.size() > 78) {
            out += "\\\n  ";
            column = 2;
        }
        out += item;
        column += item.size();
    }
    return out;
}

bool isBlankEntry(const Entry& e) {
    return !e.value && trimLeft(e.text).empty();
}

Section& addSection(Document& doc, std::string name) {
    // The index entry is made first, while the size is still the new section's position and name
    // has not been moved away.
    doc.index.insert(name, doc.sections.size());
    doc.sections.push_back(Section{std::move(name), {}, {}});
    return doc.sections.back();
}

} // namespace

bool NameIndex::sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// FNV-1a of the name with ASCII letters in lower case.
std::uint32_t NameIndex::hash(std::string_view name) {
    // Lowering the letters as sameName() does is required: names that compare equal must hash
    // alike, or find() would miss them.
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 16777619u;
    return h;
}

void NameIndex::place(Slot slot) {
    // The mask works as a remainder only because the table length is a power of two, and the
    // search for a free slot ends only because insert() keeps at least half of them free.
    std::size_t i = slot.hash & (m_slots.size() - 1);
    while (m_slots[i].position != 0)
        i = (i + 1) & (m_slots.size() - 1);
    m_slots[i] = slot;
}

void NameIndex::insert(std::string_view name, std::size_t position) {
    // Grows before the table would be more than half full: 16 slots take 8 names, and the ninth
    // doubles them to 32. The old slots are placed again by their stored hash, so the names are
    // not needed.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        for (const Slot& s : old)
            if (s.position != 0)
                place(s);
    }
    place(Slot{std::uint32_t(position + 1), hash(name)});
    ++m_count;
}

// The pointer goes into doc.sections and may dangle once another section is added.
Section* findSection(Document& doc, std::string_view name) {
    std::size_t found = doc.index.find(name, sectionNames(doc));
    return found == NameIndex::npos ? nullptr : &doc.sections[found];
}

const Value* findValue(const Section& section, std::string_view name) {
    std::size_t found = section.index.find(name, valueNames(section));
    return found == NameIndex::npos ? nullptr : &*section.entries[found].value;
}

bool keyExists(const Document& doc, std::string_view name) {
    // The root key counts as present even in an empty document, so opening it never requires a
    // section.
    if (doc.index.find(name, sectionNames(doc)) != NameIndex::npos ||
        sameName(name, "HKEY_CURRENT_USER"))
        return true;
    for (const auto& s : doc.sections) {
        std::string_view n = s.name;
        // The backslash must follow directly after the name, so that a section for A\Bcd does not
        // make the key A\B exist.
        if (n.size() > name.size() && n[name.size()] == '\\' &&
            sameName(n.substr(0, name.size()), name))
            return true;
    }
    return false;
}

Section& ensureSection(Document& doc, const std::string& name) {
    if (Section* s = findSection(doc, name))
        return *s;
    // This reference must be finished with before addSection(), which may reallocate the sections
    // and leave it dangling.
    std::vector<Entry>& before = doc.sections.empty() ? doc.lead : doc.sections.back().entries;
    if (before.empty() || !isBlankEntry(before.back()))
        before.push_back(Entry{});
    Section& added = addSection(doc, name);
    // The blank entry closes the new section. putValue() inserts ahead of it, so it stays last and
    // already separates the section from the next one added.
    added.entries.push_back(Entry{});
    return added;
}

void putValue(Section& section, Value value) {
    auto& entries = section.entries;
    if (std::size_t found = section.index.find(value.name, valueNames(section));
        found != NameIndex::npos) {
        Entry& e = entries[found];
        // The spelling already in the file is kept when the caller's differs in case. The index
        // needs no change, as position and hash stay the same.
        value.name = e.value->name;
        e.value = std::move(value);
        // An empty text tells format() to write the value anew; otherwise the old lines would go
        // out again.
        e.text.clear();
        return;
    }
    // Only blank and comment lines follow the last value, so no indexed position moves.
    auto lastValue = std::find_if(entries.rbegin(), entries.rend(),
                                  [](const Entry& e) { return e.value.has_value(); });
    // The base of the reverse iterator is the place just after the last value, or 0 when the
    // section has none.
    const std::size_t at = std::size_t(lastValue.base() - entries.begin());
    section.index.insert(value.name, at);
    entries.insert(entries.begin() + std::ptrdiff_t(at), Entry{std::move(value), {}});
}

Document parse(std::string_view bytes) {
    Document doc;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::vector<std::string_view> lines = splitLines(bytes);
    std::size_t i = 0;
    // The header line is optional here, though format() always writes one.
    if (!lines.empty() && trimRight(lines[0]) == "REGEDIT4")
        i = 1;
    // Index of the section being read; none before the first header and after a broken one.
    constexpr std::size_t none = std::size_t(-1);
    std::size_t current = none;
    for (; i < lines.size(); ++i) {
        std::string_view line = trimRight(trimLeft(lines[i]));
        if (line.empty() || line.front() == ';') {
            // Blank and comment lines stay where they were.
            (doc.sections.empty()
                 ? doc.lead
                 : doc.sections[current == none ? doc.sections.size() - 1 : current].entries)
                .push_back(Entry{std::nullopt, std::string(lines[i])});
            continue;
        }
        if (line.front() == '[') {
            current = none;
            // "[-key]" is a deletion in an import file, not something a store holds.
            if (line.size() > 2 && line.back() == ']' && line[1] != '-') {
                std::string name(line.substr(1, line.size() - 2));
                // A repeated header continues the first section of that name, so its values are
                // written there by format() and the second header line disappears without being
                // counted as dropped.
                Section* same = findSection(doc, name);
                if (!same)
                    same = &addSection(doc, std::move(name));
                // Kept as a position because sections added later may move the array.
                current = std::size_t(same - doc.sections.data());
            } else {
                ++doc.dropped;
            }
            continue;
        }
        std::size_t used = 1;
        std::optional<Value> value = parseValue(lines, i, used);
        if (!value || current == none) {
            // A value outside any section, or under a header that could not be read, is
            // dropped rather than filed under the wrong key.
            doc.dropped += int(used);
        } else {
            std::string text(lines[i]);
            for (std::size_t k = 1; k < used; ++k) {
                text += '\n';
                text += lines[i + k];
            }
            Section& section = doc.sections[current];
            std::size_t same = section.index.find(value->name, valueNames(section));
            if (same == NameIndex::npos) {
                // Must come before the push, while entries.size() is the new position and the name
                // has not been moved out.
                section.index.insert(value->name, section.entries.size());
                section.entries.push_back(Entry{std::move(value), std::move(text)});
            } else {
                // The later line wins, as on import; the one it shadows is lost from the file.
                doc.dropped += lineCount(section.entries[same].text);
                // Takes the place of the earlier entry, whose index slot remains right because the
                // names are equal apart from case.
                section.entries[same] = Entry{std::move(value), std::move(text)};
            }
        }
        // The loop adds the last step itself: a value of three lines at 5 sets i to 7, and reading
        // goes on at 8.
        i += used - 1;
    }
    return doc;
}

std::string format(const Document& doc) {
    std::string out = "REGEDIT4\n";
    auto put = [&out](const Entry& e) {
        // An entry with neither value nor text is a blank line, so only entries that hold a value
        // are formatted.
        out += e.value && e.text.empty() ? formatValue(*e.value) : e.text;
        out += '\n';
    };
    for (const auto& e : doc.lead)
        put(e);
    for (const auto& s : doc.sections) {
        out += '[';
        out += s.name;
        out += "]\n";
        for (const auto& e : s.entries)
            put(e);
    }
    return out;
}

} // namespace regedit4
