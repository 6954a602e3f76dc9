// Announces a result pane's new text and caret moves to assistive
// technology while it listens (nothing is done otherwise): new output at most
// every kAnnounceMs and by its first kAnnounceUnits, a caret or selection
// moved by a drag as one event. It reads the pane through its accessible
// text (PaneAccessible.h).
#pragma once

#include <QObject>
#include <cstdint>

class OutputPane;
class PaneAccessible;
class QAccessibleEvent;
class QTimer;

class PaneAnnouncer final : public QObject {
    Q_OBJECT
public:
    // At most this often while output arrives (ms).
    static constexpr int kAnnounceMs = 250;
    // New text longer than this is announced by its first kAnnounceUnits.
    static constexpr int kAnnounceUnits = 4096;

    explicit PaneAnnouncer(OutputPane* pane);

    // Where announcements go: Qt's accessibility, which takes them only
    // while assistive technology is active; or, once set, sink (always).
    using Sink = void (*)(QAccessibleEvent* event);
    static void SetSink(Sink sink);

private:
    static bool Listening();
    static void Send(QAccessibleEvent* event);

    void AnnounceText();
    void AnnounceCaret();
    void AnnounceReplaced(PaneAccessible* pane, int count);

    OutputPane* m_pane;
    QTimer* m_textTimer;
    QTimer* m_caretTimer;
    uint64_t m_generation = ~uint64_t(0);
    int m_count = 0;
    int m_caret = -1;
    int m_selA = 0;
    int m_selB = 0;
};
