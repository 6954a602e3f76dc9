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
    ProblemsShown = 0;
    RunNotice = 1;
    SendInput = 0;
    m_problemsStored = m_runNoticeStored = m_sendInputStored = false;
}

bool TKelvaneReg::Load() {
    setDefaults();
    m_loadComplete = true;
    m_workFolderBroken = false;
    // Each section is read on its own: trouble in one leaves the others as they are read.
    m_recentRead = readSection(&TKelvaneReg::ReadRecent);
    m_optionsRead = readSection(&TKelvaneReg::ReadOptions);
    m_toolsRead = readSection(&TKelvaneReg::ReadTools);
    // The options' single "Tool" stands in when no command is registered.
    if (m_toolsRead && ToolCmds.empty() && !OptionsTool.empty()) {
        ToolCmds.push_back(OptionsTool);
        ToolTitles.emplace_back();
    }
    // A store that could not be read at all opens no key, which throws nothing.
    if (std::string error = m_store.openError(); !error.empty()) {
        noteError(error);
        m_loadComplete = false;
    }
    return m_loadComplete;
}

bool TKelvaneReg::readSection(void (TKelvaneReg::*read)()) {
    try {
        (this->*read)();
        return true;
    } catch (const std::exception& e) {
        noteError(e.what());
        m_loadComplete = false;
        return false;
    }
}

// A text stored with another type leaves field as it is, is reported, and gives false; a missing
// text reads as empty.
bool TKelvaneReg::readText(std::string& field, const std::string& name) {
    try {
        field = m_store.readString(name);
        return true;
    } catch (const kelvane::CoreError& e) {
        if (e.kind() != kelvane::CoreError::Kind::WrongType)
            throw;
        noteError(e.what());
        m_loadComplete = false;
        return false;
    }
}

// A missing integer leaves field as it is without a word (the next save writes it); one stored
// with another type is reported as well.
void TKelvaneReg::readNumber(std::int32_t& field, const std::string& name) {
    try {
        field = m_store.readInteger(name);
    } catch (const kelvane::CoreError& e) {
        if (e.kind() != kelvane::CoreError::Kind::WrongType &&
            e.kind() != kelvane::CoreError::Kind::NotFound)
            throw;
        if (e.kind() == kelvane::CoreError::Kind::WrongType)
            noteError(e.what());
        m_loadComplete = false;
    }
}

// A missing switch keeps its default without a word and without making the load incomplete:
// older settings files have none. One stored with another type is reported.
bool TKelvaneReg::readSwitch(std::int32_t& field, const std::string& name) {
    try {
        field = m_store.readInteger(name);
        return true;
    } catch (const kelvane::CoreError& e) {
        if (e.kind() == kelvane::CoreError::Kind::NotFound)
            return false;
        if (e.kind() != kelvane::CoreError::Kind::WrongType)
            throw;
        noteError(e.what());
        m_loadComplete = false;
        return true;
    }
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
    readNumber(RecentMax, "FileCount");
    RecentMax = std::clamp(RecentMax, 0, MaxRecentMax);
    for (std::int32_t n = 0; n < RecentMax; ++n) {
        std::string entry;
        readText(entry, numbered("File-", n));
        if (!entry.empty())
            RecentList.push_back(entry);
    }
}

void TKelvaneReg::ReadOptions() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\Options", false))
        return;
    readText(OptionsTool, "Tool");
    readText(EditorCmd, "Editor");
    readText(FontName, "FontName");
    readNumber(FontSize, "FontSize");
    readNumber(CharSet, "CharSet");
    readNumber(WindowState, "State");
    readNumber(Width, "Width");
    readNumber(Height, "Height");
    readNumber(PaneHeight, "Pane");
    readNumber(SaveTarget, "SaveTarget");
    readNumber(PrintTarget, "PrintTarget");
    m_workFolderBroken = !readText(WorkFolder, "WorkFolder");
    m_problemsStored = readSwitch(ProblemsShown, "Problems");
    m_runNoticeStored = readSwitch(RunNotice, "RunNotice");
    m_sendInputStored = readSwitch(SendInput, "SendInput");
}

void TKelvaneReg::ReadTools() {
    KeyGuard key(m_store);
    if (!m_store.openKey(KeyPath + "\\Tools", false))
        return;
    readNumber(ToolMax, "Count");
    ToolMax = std::clamp(ToolMax, 0, MaxToolMax);
    for (std::int32_t n = 0; n < ToolMax; ++n) {
        std::string cmd;
        readText(cmd, numbered("Tool-", n));
        // An empty slot (or one that cannot be read) is skipped with its title, closing the gap.
        if (cmd.empty())
            continue;
        // The title is read before either list grows, so they stay the same length even when
        // reading it fails; a command whose title cannot be read keeps an empty one.
        std::string title;
        readText(title, numbered("Title-", n));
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
    if (!WorkFolder.empty() || m_workFolderBroken)
        m_store.writeString("WorkFolder", WorkFolder);
    if (m_problemsStored || ProblemsShown != 0)
        m_store.writeInteger("Problems", ProblemsShown);
    if (m_runNoticeStored || RunNotice != 1)
        m_store.writeInteger("RunNotice", RunNotice);
    if (m_sendInputStored || SendInput != 0)
        m_store.writeInteger("SendInput", SendInput);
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
