// The main window's part of the settings: the panes' font, the window's size
// and state, the height of the standard-error pane and the save and print
// targets, read into the widgets at start and written back at close; and the
// one box that reports settings that could not be read or written. It
// touches only the widgets it is handed and the settings object.
#pragma once

#include <array>

class OutputPane;
class QAction;
class QMainWindow;
class TKelvaneReg;

struct WindowSettingsWidgets {
    QMainWindow* window = nullptr;
    OutputPane* stdOut = nullptr;
    OutputPane* stdErr = nullptr;
    std::array<QAction*, 3> saveItems{};  // both, standard output, standard error
    std::array<QAction*, 3> printItems{}; // the same for printing
};

// Applies the stored settings to the widgets; the height the standard-error
// pane is first laid out with, or 0 when none is stored.
int LoadWindowSettings(const TKelvaneReg& reg, const WindowSettingsWidgets& w);
void StoreWindowSettings(TKelvaneReg& reg, const WindowSettingsWidgets& w);

// The settings errors not shown yet, in one box: the user learns that the
// settings were not read or will not be kept, and why.
void ReportSettingsErrors(TKelvaneReg& reg);
