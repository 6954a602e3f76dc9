#include "KelvaneRegs.h"

#include "CodePage.h"

#include <algorithm>

// Texts are in the locale's narrow encoding: Shift-JIS on Windows, UTF-8 here.
#ifdef _WIN32
const char* const TKelvaneReg::DefaultFontName =
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
#else
const char* const TKelvaneReg::DefaultFontName = "ＭＳ ゴシック";
#endif
const char* const TKelvaneReg::DefaultKeyPath = "Software\\Halvern\\Kelvane\\1.0";

namespace {

// Closes the store's open key on every way out of a section.
class KeyGuard {
public:
    explicit KeyGuard(RegistryStore& store) : m_store(store) {}
    ~KeyGuard() { m_store.closeKey(); }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

private:
    RegistryStore& m_store;
};

std::string numbered(const char* prefix, std::int32_t n) {
    return prefix + std::to_string(n);
}

} // namespace

TKelvaneReg::TKelvaneReg(RegistryStore& store, RecentCompare compare)
    : m_store(store), m_compare(compare) {
    Load();
}

TKelvaneReg::TKelvaneReg(std::unique_ptr<RegistryStore> store, RecentCompare compare)
    : m_ownedStore(std::move(store)), m_store(*m_ownedStore), m_compare(compare) {
    Load();
}

TKelvaneReg::~TKelvaneReg() {
    if (!m_saveDone)
        Save();
}

void TKelvaneReg::setDefaults() {
    RecentMax = 10;
    RecentList.clear();
    ToolMax = 20;
    ToolTitles.clear();
    ToolCmds.clear();
    OptionsTool.clear();
    FontName = DefaultFontName;
    FontSize = 11;
    CharSet = 128;
    EditorCmd.clear();
    WindowState = -1;
    Width = 0;
    Height = 0;
    PaneHeight = 0;
    PrintTarget = 0;
    SaveTarget = 0;
    WorkFolder.clear();
}

bool TKelvaneReg::Load() {
    setDefaults();
    m_recentRead = m_optionsRead = m_toolsRead = false;
    bool ok = false;
    try {
        ReadRecent();
        m_recentRead = true;
        ok = ReadOptions();
        m_optionsRead = true;
        ReadTools();
        m_toolsRead = true;
        // The options' single "Tool" stands in when no command is registered.
        if (ToolCmds.empty() && !OptionsTool.empty()) {
            ToolCmds.push_back(OptionsTool);
            ToolTitles.emplace_back();
        }
    } catch (const std::exception& e) {
        noteError(e.what());
        ok = false;
    }
    // A store that could not be read at all opens no key, which throws nothing.
    if (std::string error = m_store.openError(); !error.empty()) {
        noteError(error);
        ok = false;
    }
    return ok;
}

bool TKelvaneReg::Save() {
    if (m_saveDone)
        return m_saveResult;
    m_saveDone = true;
    bool ok = true;
    try {
        if (m_recentRead)
            WriteRecent();
        if (m_toolsRead)
            WriteTools();
        if (m_optionsRead)
            WriteOptions();
    } catch (const std::exception& e) {
        noteError(e.what());
        ok = false;
    }
    // What was written before an error stays written, as it would in the registry.
    try {
        m_store.flush();
    } catch (const std::exception& e) {
        noteError(e.what());
        ok = false;
    }
    m_saveResult = ok;
    return ok;
}

void TKelvaneReg::ReadRecent() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\RecentList", false))
        return;
    RecentMax = std::clamp(m_store.readInteger("FileCount"), 0, MaxRecentMax);
    for (std::int32_t n = 0; n < RecentMax; ++n) {
        std::string entry = m_store.readString(numbered("File-", n));
        if (!entry.empty())
            RecentList.push_back(entry);
    }
}

bool TKelvaneReg::ReadOptions() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\Options", false))
        return true;
    // The first value that cannot be read ends the options; the rest keep their defaults.
    try {
        OptionsTool = m_store.readString("Tool");
        EditorCmd = m_store.readString("Editor");
        FontName = m_store.readString("FontName");
        FontSize = m_store.readInteger("FontSize");
        CharSet = m_store.readInteger("CharSet");
        WindowState = m_store.readInteger("State");
        Width = m_store.readInteger("Width");
        Height = m_store.readInteger("Height");
        PaneHeight = m_store.readInteger("Pane");
        SaveTarget = m_store.readInteger("SaveTarget");
        PrintTarget = m_store.readInteger("PrintTarget");
        WorkFolder = m_store.readString("WorkFolder");
    } catch (const kelvane::CoreError& e) {
        if (e.kind() != kelvane::CoreError::Kind::NotFound)
            noteError(e.what());
        return false;
    }
    return true;
}

void TKelvaneReg::ReadTools() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\Tools", false))
        return;
    ToolMax = std::clamp(m_store.readInteger("Count"), 0, MaxToolMax);
    for (std::int32_t n = 0; n < ToolMax; ++n) {
        std::string cmd = m_store.readString(numbered("Tool-", n));
        // An empty slot is skipped with its title, closing the gap.
        if (cmd.empty())
            continue;
        // The title is read before either list grows, so they stay the same length even when
        // reading it fails.
        std::string title = m_store.readString(numbered("Title-", n));
        ToolCmds.push_back(cmd);
        ToolTitles.push_back(title);
    }
}

void TKelvaneReg::WriteRecent() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\RecentList", true))
        return;
    m_store.writeInteger("FileCount", RecentMax);
    for (std::int32_t n = 0; n < RecentMax; ++n) {
        auto i = std::size_t(n);
        m_store.writeString(numbered("File-", n), i < RecentList.size() ? RecentList[i] : "");
    }
}

void TKelvaneReg::WriteTools() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\Tools", true))
        return;
    m_store.writeInteger("Count", ToolMax);
    for (std::int32_t n = 0; n < ToolMax; ++n) {
        auto i = std::size_t(n);
        m_store.writeString(numbered("Tool-", n), i < ToolCmds.size() ? ToolCmds[i] : "");
        m_store.writeString(numbered("Title-", n), i < ToolTitles.size() ? ToolTitles[i] : "");
    }
}

void TKelvaneReg::WriteOptions() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\Options", true))
        return;
    m_store.writeString("Editor", EditorCmd);
    m_store.writeString("FontName", FontName);
    m_store.writeInteger("FontSize", FontSize);
    m_store.writeInteger("CharSet", CharSet);
    m_store.writeInteger("State", WindowState);
    m_store.writeInteger("Width", Width);
    m_store.writeInteger("Height", Height);
    m_store.writeInteger("Pane", PaneHeight);
    m_store.writeInteger("SaveTarget", SaveTarget);
    m_store.writeInteger("PrintTarget", PrintTarget);
    if (!WorkFolder.empty())
        m_store.writeString("WorkFolder", WorkFolder);
}

void TKelvaneReg::noteError(const std::string& message) {
    auto seen = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), message) != list.end();
    };
    if (!seen(m_errors) && !seen(m_reported))
        m_errors.push_back(message);
}

std::string TKelvaneReg::TakeErrors() {
    std::string text;
    for (auto& error : m_errors) {
        text += (text.empty() ? "" : "\n") + error;
        m_reported.push_back(std::move(error));
    }
    m_errors.clear();
    return text;
}

bool TKelvaneReg::sameCommand(const std::string& a, const std::string& b) const {
    return m_compare == RecentCompare::Exact ? a == b : kelvane::SameIgnoringCase(a, b);
}

void TKelvaneReg::AddRecent(const std::string& text) {
    if (text.empty())
        return; // history entries are never empty
    auto found = std::find_if(RecentList.begin(), RecentList.end(),
                              [&](const std::string& entry) { return sameCommand(entry, text); });
    if (found != RecentList.end()) {
        // The entry keeps the spelling it was stored with.
        std::rotate(RecentList.begin(), found, found + 1);
        return;
    }
    RecentList.insert(RecentList.begin(), text);
    if (std::int64_t(RecentList.size()) > RecentMax)
        RecentList.pop_back();
}
