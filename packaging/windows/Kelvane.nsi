; The installer of Kelvane for 64-bit Windows, built with makensis on Linux
; (cmake/PackagingWin.cmake runs it). The build defines:
;   VERSION  the program's version, as project() in CMakeLists.txt has it
;   STAGE    the installed tree to pack: bin\ and share\kelvane\
;   OUTFILE  the installer to write
;
; Switches besides NSIS's own /S and /D=folder:
;   /PATH            (installer) put the bin folder on the system PATH
;   /REMOVESETTINGS  (uninstaller) remove the user's settings too
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include StrFunc.nsh
!include WinMessages.nsh

${Using:StrFunc} StrStr
${Using:StrFunc} UnStrRep

!define PUBLISHER "Kelvane developers"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane"
!define ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; Where Kelvane keeps the settings, the run history and the registered commands.
!define SETTINGS_KEY "Software\Halvern\Kelvane"
!define SHORTCUT "$SMPROGRAMS\Kelvane.lnk"

Name "Kelvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kelvane"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "Kelvane ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Kelvane"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Kelvane ${VERSION} のセットアップ"
VIAddVersionKey /LANG=0 "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ICON "${STAGE}/share/kelvane/kelvane.ico"
!define MUI_UNICON "${STAGE}/share/kelvane/kelvane.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"

Section "Kelvane" SecProgram
    SectionIn RO
    SetShellVarContext all

    SetOutPath "$INSTDIR\bin"
    File "${STAGE}/bin/Kelvane.exe"
    File "${STAGE}/bin/tessaly.exe"
    File "${STAGE}/bin/ruvek.exe"
    ; Kelvane looks for its help in share\kelvane beside bin.
    SetOutPath "$INSTDIR\share\kelvane"
    File "${STAGE}/share/kelvane/help.html"
    File "${STAGE}/share/kelvane/kelvane.ico"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut starts Kelvane in its own folder (the folder of $OUTDIR).
    SetOutPath "$INSTDIR\bin"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\bin\Kelvane.exe" "" "$INSTDIR\share\kelvane\kelvane.ico" 0

    ; The entry of "Apps & features".
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Kelvane"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\share\kelvane\kelvane.ico"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "ruvek を使えるよう PATH に追加" SecPath
    Call AddBinToPath
SectionEnd

; Appends the bin folder to the system PATH, once. NSIS holds at most
; NSIS_MAX_STRLEN characters in a string: a PATH that does not fit with the
; folder added is left as it is, since writing it back would cut it. (A PATH
; longer than that cannot even be read: ReadRegStr fails and gives "".)
Function AddBinToPath
    ClearErrors
    ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
    StrLen $1 $0
    StrLen $2 "$INSTDIR\bin"
    IntOp $1 $1 + $2
    IntOp $1 $1 + 2
    ${If} ${Errors}
    ${OrIf} $1 >= ${NSIS_MAX_STRLEN}
        DetailPrint "PATH が長すぎるため変更しません"
        MessageBox MB_OK|MB_ICONEXCLAMATION "PATH が長すぎるため、$INSTDIR\bin を追加できませんでした。手動で追加してください。" /SD IDOK
        Return
    ${EndIf}
    ${StrStr} $1 ";$0;" ";$INSTDIR\bin;"
    ${If} $1 != ""
        Return
    ${EndIf}
    ${If} $0 == ""
        StrCpy $0 "$INSTDIR\bin"
    ${Else}
        StrCpy $0 "$0;$INSTDIR\bin"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENV_KEY}" "Path" $0
    ; The uninstaller takes the folder off PATH only when this added it.
    WriteRegDWORD HKLM "${UNINST_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecPath}
    ${EndIf}
FunctionEnd

; Everything the installer wrote, and nothing else: files by name, folders
; only when empty, so that a folder chosen for the installation that holds
; other files keeps them.
Section "un.Kelvane" SecUnProgram
    SectionIn RO
    SetShellVarContext all
    Call un.RemoveBinFromPath
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\bin\Kelvane.exe"
    Delete "$INSTDIR\bin\tessaly.exe"
    Delete "$INSTDIR\bin\ruvek.exe"
    Delete "$INSTDIR\share\kelvane\help.html"
    Delete "$INSTDIR\share\kelvane\kelvane.ico"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\bin"
    RMDir "$INSTDIR\share\kelvane"
    RMDir "$INSTDIR\share"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

; The settings are the user's own (history, registered commands): they stay
; unless asked for, so that a reinstall or an upgrade finds them.
Section /o "un.設定 (実行履歴と登録コマンド) も削除" SecUnSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Halvern"
SectionEnd

; Takes the bin folder off the system PATH if the installer put it there.
Function un.RemoveBinFromPath
    ReadRegDWORD $0 HKLM "${UNINST_KEY}" "AddedToPath"
    ${If} $0 != 1
        Return
    ${EndIf}
    ClearErrors
    ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
    StrLen $1 $0
    IntOp $1 $1 + 2
    ${If} ${Errors}
    ${OrIf} $1 >= ${NSIS_MAX_STRLEN}
        DetailPrint "PATH が長すぎるため変更しません"
        MessageBox MB_OK|MB_ICONEXCLAMATION "PATH が長すぎるため、$INSTDIR\bin を削除できませんでした。手動で削除してください。" /SD IDOK
        Return
    ${EndIf}
    ${UnStrRep} $1 ";$0;" ";$INSTDIR\bin;" ";"
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
    ${If} $1 != $0
        WriteRegExpandStr HKLM "${ENV_KEY}" "Path" $1
        SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
FunctionEnd

Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVESETTINGS" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecUnSettings}
    ${EndIf}
FunctionEnd
