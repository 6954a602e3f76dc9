// The program's other forms, which the main window and its units open. main()
// creates them after the main window and hands them over; until then a unit
// finds none and does nothing.
#pragma once

class TAboutDlg;
class TCmdForm;
class TFindDlg;
class THelpView;
class TOnPrtForm;
class TPrintDlg;
class TSetCmdForm;
class TSetEditorForm;

struct KelvaneForms {
    TAboutDlg* AboutDlg = nullptr;
    TSetCmdForm* SetCmdForm = nullptr;
    TFindDlg* FindDlg = nullptr;
    TCmdForm* CmdForm = nullptr;
    TPrintDlg* PrintDlg = nullptr;
    TOnPrtForm* OnPrtForm = nullptr;
    TSetEditorForm* SetEditorForm = nullptr;
    THelpView* HelpView = nullptr;
};
