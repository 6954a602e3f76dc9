// For the benchmarks that drive the real main window: its result panes.
#pragma once

#include "OutputPane.h"

#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

// A result pane of the window, found by the name its form gives it; a
// benchmark without it cannot measure anything, so it ends.
inline OutputPane* Pane(const QWidget& window, const char* name) {
    auto* pane = window.findChild<OutputPane*>(QString::fromLatin1(name));
    if (!pane) {
        std::fprintf(stderr, "the window has no pane named %s\n", name);
        std::exit(1);
    }
    return pane;
}
