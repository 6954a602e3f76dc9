// The two result panes, as the result commands find them: the pane that a
// widget is, or holds as its edited document.
#pragma once

#include "OutputPane.h"

#include <QPlainTextEdit>

struct ResultPanes {
    OutputPane* out = nullptr;
    OutputPane* err = nullptr;

    // The result pane that w is, or holds as its edited document; else none.
    OutputPane* Holding(const QWidget* w) const {
        for (OutputPane* pane : {out, err})
            if (w && (w == pane || w == pane->Editor()))
                return pane;
        return nullptr;
    }
    // The pane with the focus (w), else the standard-output pane.
    OutputPane* HoldingOrOut(const QWidget* w) const {
        OutputPane* pane = Holding(w);
        return pane ? pane : out;
    }
};
