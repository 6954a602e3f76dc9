// The folder picker component: a modal folder-browse dialog with properties,
// two events and Execute. The window is a non-native file dialog in directory
// mode with a prompt above it and a status line below it.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>

class QEvent;
class QPushButton;
class QWidget;

enum class TBrowseOption : std::uint8_t {
    biBrowseForComputer,
    biBrowseForPrinter,
    biDontGoBelowDomain,
    biReturnFSAncestors,
    biReturnOnlyFSDirs,
    biStatusText,
};

// A set of TBrowseOption, one bit per member (bit = the member's value).
class TBrowseOptions {
public:
    constexpr TBrowseOptions() = default;
    constexpr TBrowseOptions(std::initializer_list<TBrowseOption> members) {
        for (TBrowseOption m : members)
            m_bits |= bit(m);
    }
    constexpr bool contains(TBrowseOption m) const { return (m_bits & bit(m)) != 0; }
    constexpr std::uint8_t value() const { return m_bits; }
    constexpr bool operator==(const TBrowseOptions&) const = default;

private:
    static constexpr std::uint8_t bit(TBrowseOption m) { return std::uint8_t(1u << unsigned(m)); }
    std::uint8_t m_bits = 0;
};

enum class TOKButtonState { obsUnchanged, obsEnable, obsDisable };

class TBrowseDialog;

// sender: the component; wnd: the dialog window; path: the folder concerned.
// A handler may set showText (the status line) and okButtonState.
using TBrowseDialogEvent =
    std::function<void(TBrowseDialog* sender, QWidget* wnd, const QString& path, QString& showText,
                       TOKButtonState& okButtonState)>;

class TBrowseDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString Root READ Root WRITE setRoot)

public:
    // owner: the window the dialog belongs to; it also frees the component.
    explicit TBrowseDialog(QObject* owner);
    ~TBrowseDialog() override;

    // The folder chosen last; the folder preselected when the dialog opens.
    const QString& Directory() const { return m_directory; }
    void setDirectory(const QString& directory) { m_directory = directory; }
    // The prompt shown above the folder view.
    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption) { m_caption = caption; }
    // The folder where browsing starts; empty (or not a folder) means the home folder.
    const QString& Root() const { return m_root; }
    void setRoot(const QString& root) { m_root = root; }
    TBrowseOptions Options() const { return m_options; }
    void setOptions(TBrowseOptions options) { m_options = options; }
    const TBrowseDialogEvent& OnInitialized() const { return m_onInitialized; }
    void setOnInitialized(TBrowseDialogEvent handler) { m_onInitialized = std::move(handler); }
    const TBrowseDialogEvent& OnSelectionChanged() const { return m_onSelectionChanged; }
    void setOnSelectionChanged(TBrowseDialogEvent handler) {
        m_onSelectionChanged = std::move(handler);
    }

    // The name of the folder chosen last, as the folder view shows it.
    const QString& DisplayName() const { return m_displayName; }

    // Shows the dialog modally; true when a folder was chosen (Directory and
    // DisplayName then name it). A cancel leaves both unchanged.
    virtual bool Execute();

    // Sees every event of the dialog window while it is open; true would
    // swallow the event. Handles nothing here.
    virtual bool MessageHook(QEvent* message);

    // The folder that opening the dialog selects for directory: a final "/"
    // is dropped unless the path is the root.
    static QString PreselectPath(const QString& directory);

    // While Execute runs: the dialog window, its folder view, its status line
    // and its OK button; null otherwise.
    QDialog* Window() const { return m_window; }
    QFileDialog* FolderView() const { return m_view; }
    QLabel* StatusLine() const { return m_status; }
    QPushButton* OKButton() const;

protected:
    void DoInitialized(QWidget* wnd, const QString& path, QString& showText,
                       TOKButtonState& okButtonState);
    void DoSelectionChanged(QWidget* wnd, const QString& path, QString& showText,
                            TOKButtonState& okButtonState);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Notification { Initialized, SelectionChanged };
    void BrowseCallback(Notification notification, const QString& path);
    void ApplyOKButtonState();

    QString m_displayName;
    QString m_directory;
    QString m_caption;
    TBrowseOptions m_options{TBrowseOption::biReturnOnlyFSDirs};
    QString m_root;
    TBrowseDialogEvent m_onInitialized;
    TBrowseDialogEvent m_onSelectionChanged;

    QPointer<QDialog> m_window;
    QPointer<QFileDialog> m_view;
    QPointer<QLabel> m_status;
    bool m_initialized = false;
    // What the last event asked of the OK button; it holds until the next
    // notification, also against the file view's own updates.
    TOKButtonState m_okState = TOKButtonState::obsUnchanged;
};
