// The arrival view: standard output and standard error interleaved in the
// order their pieces were read, standard error and what was sent to the
// command's input each in a colour of its own, in a pane beside the two
// result panes (which stay as they are). A checkable menu item shows and
// hides it. The run's order (ArrivalLog) is kept whether the view is shown or
// not, one entry per change of stream; the view's pane is filled from the two
// panes' bytes when it is shown, then fed as output arrives. It touches the
// pane it creates, the splitter it puts it in, and its menu item.
#pragma once

#include "ArrivalOrder.h"
#include "ResultFile.h"

#include <QObject>
#include <QRgb>
#include <functional>
#include <string>
#include <string_view>

class OutputPane;
class QAction;
class QMenu;
class QSplitter;
class QWidget;

class ArrivalView final : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* panesPanel = nullptr; // holds the splitter of the two panes
        QSplitter* splitter = nullptr; // the two panes' splitter, moved into the view's
        OutputPane* out = nullptr;
        OutputPane* err = nullptr;
        QMenu* menu = nullptr; // gets the switch
    };
    // The colours of standard error and of the sent input in the view.
    static constexpr QRgb kErrColour = 0xFFB4141E;
    static constexpr QRgb kInputColour = 0xFF0A6EA0;

    explicit ArrivalView(const Widgets& widgets);

    OutputPane* Pane() const { return m_pane; }
    // The splitter that holds the two panes' splitter and the view.
    QSplitter* Split() const { return m_split; }
    QAction* SwitchItem() const { return m_switch; }
    bool IsShown() const;
    void SetShown(bool on);

    // New output of the run: the bytes each pane took and the order their
    // pieces came in.
    void Take(std::string_view out, std::string_view err, const kelvane::ArrivalLog& pieces);
    // Bytes sent to the command's input: shown, never saved as output.
    void TakeInput(std::string_view sent);
    // A run starts or the panes were emptied: no order, an empty view.
    void Clear();

    // What saving the view writes: the collected output in arrival order
    // (the sent input left out), line breaks as breaks asks; an edited view
    // saves its text as edited. false and error when that cannot be encoded.
    bool WriteSaveBytes(const kelvane::ContentSink& sink, kelvane::SavedBreaks breaks,
                        QString* error) const;

signals:
    void shownChanged(bool shown);

private:
    void Append(kelvane::ArrivalStream stream, std::string_view bytes);
    void Rebuild();
    void Walk(bool withInput,
              const std::function<void(kelvane::ArrivalStream, std::string_view)>& sink) const;

    Widgets m_w;
    QSplitter* m_split = nullptr;
    OutputPane* m_pane = nullptr;
    QAction* m_switch = nullptr;
    kelvane::ArrivalLog m_log; // the whole run's order, input included
    std::string m_input;       // every byte sent in this run
};
