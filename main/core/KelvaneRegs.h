#pragma once

#include "RegistryStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How AddRecent decides that a command line is already in the history.
enum class RecentCompare {
    Exact,      // byte for byte: file names on this platform are case-sensitive
    IgnoreCase, // letter case ignored by the user's locale, as Windows file names are
};

#ifdef _WIN32
inline constexpr RecentCompare kDefaultRecentCompare = RecentCompare::IgnoreCase;
#else
inline constexpr RecentCompare kDefaultRecentCompare = RecentCompare::Exact;
#endif

// Everything Kelvane keeps between runs: the history, the registered commands and the options.
// Construction loads them from the registry; Save() writes them back once, at close. Between
// the two the program reads and assigns the fields directly. Load and save errors never end
// the program: Load() and Save() report through their result whether everything went through,
// and TakeErrors() gives their descriptions to the window, each once. A value that is missing or
// stored with the wrong type keeps its default and costs nothing else: the rest of its section
// and the other sections are read, and the next save writes what the program then holds in its
// place. Only a section that could not be read at all is left as it is stored.
class TKelvaneReg final {
public:
    // The store must outlive this object.
    explicit TKelvaneReg(RegistryStore& store, RecentCompare compare = kDefaultRecentCompare);
    explicit TKelvaneReg(std::unique_ptr<RegistryStore> store,
                         RecentCompare compare = kDefaultRecentCompare);
    // Saves, unless Save() or discard() came first.
    ~TKelvaneReg();
    TKelvaneReg(const TKelvaneReg&) = delete;
    TKelvaneReg& operator=(const TKelvaneReg&) = delete;

    // Sets every field but KeyPath to its default and reads the registry; true when every value
    // was there with its type.
    bool Load();
    // Writes the settings; only the first call (or the destructor) writes, later calls return
    // the first result. True when everything was written.
    bool Save();
    // Records a command line that was just run at the head of the history.
    void AddRecent(const std::string& text);
    // Drops the pending save, for a program that ends before its window was shown.
    void discard() { m_saveDone = true; }
    // The load and save errors not given out before, one a line, each naming the file (or
    // key) and the reason; empty when there are none. A value that is merely missing is no error
    // worth a word: the default stands in and the next save writes it.
    std::string TakeErrors();

    std::int32_t RecentMax = 10;
    std::vector<std::string> RecentList; // newest first
    std::int32_t ToolMax = 20;
    std::vector<std::string> ToolTitles; // same length as ToolCmds; a title may be empty
    std::vector<std::string> ToolCmds;
    std::string OptionsTool; // read only: never written back
    std::string FontName = DefaultFontName;
    std::int32_t FontSize = 11;
    std::int32_t CharSet = 128;
    std::string EditorCmd;
    std::int32_t WindowState = -1; // 0 normal, 1 minimised, 2 maximised, below 0 none saved
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t PaneHeight = 0;
    std::int32_t PrintTarget = 0;         // 0 both panes, 1 standard output, 2 standard error
    std::int32_t SaveTarget = 0;          // as PrintTarget
    std::string WorkFolder;               // where commands run; empty: the start folder
    std::string KeyPath = DefaultKeyPath; // below the current user's root

    // The window's own switches, written only once they differ from their defaults (or were
    // stored): 1 when the problems list is shown; 0 when the end of a long run is not told;
    // 1 when runs keep their standard input open for the input line.
    std::int32_t ProblemsShown = 0;
    std::int32_t RunNotice = 1;
    std::int32_t SendInput = 0;

    static const char* const DefaultFontName;
    static const char* const DefaultKeyPath;
    // Highest capacities taken from the registry: history menu identifiers 100 + i must stay
    // below the Tools menu's 200, and a huge stored count must not stall the start.
    static constexpr std::int32_t MaxRecentMax = 100;
    static constexpr std::int32_t MaxToolMax = 1000;

private:
    void setDefaults();
    bool readSection(void (TKelvaneReg::*read)());
    bool readText(std::string& field, const std::string& name);
    void readNumber(std::int32_t& field, const std::string& name);
    // readNumber, and whether the value was stored at all.
    bool readSwitch(std::int32_t& field, const std::string& name);
    void ReadRecent();
    void ReadOptions();
    void ReadTools();
    void WriteRecent();
    void WriteTools();
    void WriteOptions();
    bool sameCommand(const std::string& a, const std::string& b) const;
    void noteError(const std::string& message);

    std::unique_ptr<RegistryStore> m_ownedStore;
    RegistryStore& m_store;
    RecentCompare m_compare;
    // Sections that Load read through (or found absent). A section whose reading failed as a
    // whole (not a single value of it) is not written back, so what it stores is not replaced by
    // defaults.
    bool m_recentRead = false;
    bool m_toolsRead = false;
    bool m_optionsRead = false;
    bool m_loadComplete = false;     // every value there with its type
    bool m_workFolderBroken = false; // written back even when empty, to replace it
    bool m_saveDone = false;
    // The window's switches were stored, and so are written back.
    bool m_problemsStored = false;
    bool m_runNoticeStored = false;
    bool m_sendInputStored = false;
    bool m_saveResult = false;
    std::vector<std::string> m_errors;   // not given out yet
    std::vector<std::string> m_reported; // given out once, not repeated
};
