// The result panes, as the result commands find them: the pane that a
// widget is, or holds as its edited document. Besides the two panes, the
// arrival view's pane when there is one.
#pragma once

#include "OutputPane.h"

#include <QList>
#include <QPlainTextEdit>

struct ResultPanes {
    OutputPane* out = nullptr;
    OutputPane* err = nullptr;
    OutputPane* arrival = nullptr;

    // Every pane there is.
    QList<OutputPane*> All() const {
        QList<OutputPane*> all{out, err};
        if (arrival)
            all.append(arrival);
        return all;
    }

    // The result pane that w is, or holds as its edited document; else none.
    OutputPane* Holding(const QWidget* w) const {
        for (OutputPane* pane : All())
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
