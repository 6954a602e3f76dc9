// Start-up: the application object, the forms, the switches, the message loop.
#include "About.h"
#include "AppLook.h"
#include "CmdDlg.h"
#include "Composition.h"
#include "FndDlg.h"
#include "HelpView.h"
#include "KelvaneMain.h"
#include "KelvaneRegs.h"
#include "Messages.h"
#include "NarrowText.h"
#include "OutputPane.h"
#include "PrtForm.h"
#include "SetCmd.h"
#include "SetEditor.h"
#include "StartOptions.h"
#include "onprt.h"

#include "SystemSetup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <new>
#include <optional>

namespace {

// The last safety net: memory that runs out while an event is handled, or
// an unexpected failure, is shown in the error box. Operations report their
// own errors where they happen.
class TKelvaneApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            // Memory ran out while handling an event (painting a huge pane,
            // say). A box opened from inside another box's event loop would
            // fail the same way and nest without end: one at a time, and
            // none over a box that is already up.
            static bool showing = false;
            if (!showing && !QApplication::activeModalWidget()) {
                showing = true;
                ShowErrorBox(QStringLiteral("メモリが足りません"));
                showing = false;
            }
        } catch (const std::exception& e) {
            ShowErrorBox(FromNarrow(e.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = AnswerBeforeGui(argc, argv))
        return *status;
    std::optional<DisplayConnectGuard> guard(std::in_place);
    TKelvaneApplication app(argc, argv);
    guard.reset();
    std::setlocale(LC_ALL, "");
    QApplication::setApplicationName(ApplicationTitle(FromNarrow(argv[0])));

    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    SetUpApplicationLook();

    const std::string binDir = kelvane::OwnExecutableDir();
    const QString launcher = FromNarrow(kelvane::FindLauncher(binDir));

    TKelvaneForm KelvaneForm(kelvane::OpenUserSettings(), launcher);
    // The other forms, in their creation order; each lives until the program ends.
    TKelvaneForm::Forms forms;
    TAboutDlg AboutDlg(&KelvaneForm);
    forms.AboutDlg = &AboutDlg;
    THelpView HelpView(FindHelpFile(FromNarrow(binDir)), &KelvaneForm);
    forms.HelpView = &HelpView;
    TSetCmdForm SetCmdForm(&KelvaneForm);
    forms.SetCmdForm = &SetCmdForm;
    TFindDlg FindDlg(&KelvaneForm);
    forms.FindDlg = &FindDlg;
    TCmdForm CmdForm(SetCmdForm, &HelpView, &KelvaneForm);
    forms.CmdForm = &CmdForm;
    TPrintDlg PrintDlg(&KelvaneForm);
    forms.PrintDlg = &PrintDlg;
    TOnPrtForm OnPrtForm; // no parent: it must stay usable while the main window is disabled
    forms.OnPrtForm = &OnPrtForm;
    TSetEditorForm SetEditorForm(&KelvaneForm);
    forms.SetEditorForm = &SetEditorForm;
    KelvaneForm.SetForms(forms);

    if (!KelvaneForm.Compose().ParseSwitches(QApplication::arguments().mid(1)))
        return kUsageErrorStatus;
    KelvaneForm.show();
    return QApplication::exec();
}
