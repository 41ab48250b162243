; The Windows installer of Sonarelo MP3 MP4. Built by the build's "installer"
; target with makensis, which passes VERSION (the project's X.Y.Z), DIST (the
; distribution folder), ICON and OUTFILE.
; Installing over an earlier version (the folder found through
; InstallDirRegKey) replaces the program's files and its one uninstall entry;
; the stored settings in %AppData%\Sonarelo are the user's, and neither the
; installer nor the uninstaller touches them.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Sonarelo MP3 MP4"
!define PUBLISHER "Valtrena"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SonareloMP3MP4"
; The program's main window, as the installer looks for it.
!define WINDOW_TITLE "Sonarelo MP3 MP4  -  Valtrena"
; "Agregar a Sonarelo" in Explorer, for the current user.
!define CLASSES "Software\Classes"
!define VERB "AgregarASonarelo"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; For the current user only: no administrator rights needed.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "WinCore.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\sonarelo.exe"

; The pages. Their titles get three lines: the product's name is long, and the
; Spanish titles are clipped in two. The texts of our own speak as the program
; does (tú).
!define MUI_WELCOMEPAGE_TITLE_3LINES
!define MUI_WELCOMEPAGE_TEXT "Este asistente instalará ${PRODUCT} ${VERSION} para tu usuario, sin permisos de administrador.$\r$\n$\r$\nSi ya tienes una versión anterior, se reemplaza y se conservan tu volumen y tus opciones.$\r$\n$\r$\nPulsa Siguiente para continuar."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} está instalado. Arrastra tus archivos o carpetas MP3 y MP4 a su ventana, o usa «Agregar a Sonarelo» en el Explorador."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; What the uninstaller leaves, said on its last page.
!define MUI_FINISHPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TEXT "Se desinstaló ${PRODUCT}.$\r$\n$\r$\nSe conservan tu volumen y tus opciones guardados (en %AppData%\Sonarelo) y todas las copias niveladas: las carpetas «Nivelados» y las que elegiste. Puedes borrarlos tú cuando quieras."
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "Spanish"

; The version block of the installer (Properties > Details in Explorer).
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SPANISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalador de ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "© ${PUBLISHER}"

; The program must not be running while its files are replaced or removed.
; Its window (of the copy in $INSTDIR: a copy from the zip elsewhere is left
; alone) is asked to close: by the user, or, in a silent run, with WM_CLOSE,
; on which the program closes at once. Then the installed programs must be
; free to write over (ffmpeg.exe may take a moment to end after its window).
!macro PROGRAM_FUNCTIONS un
; $R0: the installed program's window, or 0.
Function ${un}FindProgramWindow
  Push $R1
  Push $R2
  Push $R3
  StrCpy $R0 0
  ${Do}
    FindWindow $R0 "" "${WINDOW_TITLE}" "" $R0
    ${IfThen} $R0 = 0 ${|} ${Break} ${|}
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .R1'
    StrCpy $R2 ""
    ${If} $R1 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p R1, i 0, w .R2, *i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::CloseHandle(p R1)'
    ${EndIf}
    ; Unknown counts as ours.
    ${IfThen} $R2 == "" ${|} ${Break} ${|}
    GetFullPathName $R3 "$INSTDIR\sonarelo.exe"
    ${IfThen} $R2 == $R3 ${|} ${Break} ${|}
  ${Loop}
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

; $R0: 1 when none of the installed programs is running (or there is none).
Function ${un}ProgramFilesFree
  Push $R1
  Push $R2
  StrCpy $R0 1
  ${ForEach} $R1 0 2 + 1
    ${Select} $R1
      ${Case} 0
        StrCpy $R2 "$INSTDIR\sonarelo.exe"
      ${Case} 1
        StrCpy $R2 "$INSTDIR\sonarelo-cli.exe"
      ${Case} 2
        StrCpy $R2 "$INSTDIR\ffmpeg.exe"
    ${EndSelect}
    ${If} ${FileExists} $R2
      ClearErrors
      FileOpen $R2 $R2 a
      ${If} ${Errors}
        StrCpy $R0 0
      ${Else}
        FileClose $R2
      ${EndIf}
    ${EndIf}
  ${Next}
  Pop $R2
  Pop $R1
FunctionEnd

; Returns once the program is closed; aborts when the user cancels, or when a
; silent run still finds the files in use after a minute.
Function ${un}CloseProgram
  Push $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${Do}
    Call ${un}FindProgramWindow
    ${If} $R0 = 0
      Call ${un}ProgramFilesFree
      ${IfThen} $R0 = 1 ${|} ${Break} ${|}
      StrCpy $R0 0
    ${EndIf}
    ${If} ${Silent}
      ${If} $R0 <> 0
        DetailPrint "Cerrando Sonarelo"
        System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r1)'
        System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r1) p .R1'
        System::Call 'user32::PostMessageW(p R0, i ${WM_CLOSE}, p 0, p 0)'
        ${If} $R1 P<> 0
          System::Call 'kernel32::WaitForSingleObject(p R1, i 30000)'
          System::Call 'kernel32::CloseHandle(p R1)'
        ${EndIf}
      ${Else}
        Sleep 250
      ${EndIf}
      IntOp $R2 $R2 + 1
      ${If} $R2 > 240
        SetErrorLevel 2
        Abort "Sonarelo sigue abierto."
      ${EndIf}
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Sonarelo está abierto. Ciérralo para continuar." \
        IDRETRY retry
      Abort "Sonarelo sigue abierto."
      retry:
    ${EndIf}
  ${Loop}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro PROGRAM_FUNCTIONS ""
!insertmacro PROGRAM_FUNCTIONS "un."

; "Agregar a Sonarelo" on the context menu of a kind of item (under the
; user's classes): one start of the program per selected item, which the
; program gathers in one window.
!macro WRITE_VERB kind
  WriteRegStr HKCU "${CLASSES}\${kind}\shell\${VERB}" "" "Agregar a Sonarelo"
  WriteRegStr HKCU "${CLASSES}\${kind}\shell\${VERB}" "Icon" "$INSTDIR\sonarelo.exe,0"
  WriteRegStr HKCU "${CLASSES}\${kind}\shell\${VERB}" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${CLASSES}\${kind}\shell\${VERB}\command" "" '"$INSTDIR\sonarelo.exe" "%1"'
!macroend
; Removes the verb, then those of its parent keys that it leaves empty (no
; subkey, no value): keys the installer made, or nobody uses.
!macro DELETE_VERB kind
  DeleteRegKey HKCU "${CLASSES}\${kind}\shell\${VERB}"
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKEY_CURRENT_USER}, w "${CLASSES}\${kind}\shell")'
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKEY_CURRENT_USER}, w "${CLASSES}\${kind}")'
!macroend

Section "Sonarelo MP3 MP4" SecProgram
  SectionIn RO
  Call CloseProgram
  SetOutPath "$INSTDIR"
  File "${DIST}/sonarelo.exe"
  File "${DIST}/sonarelo-cli.exe"
  File "${DIST}/ffmpeg.exe"
  File "${DIST}/LEEME.txt"
  File "${DIST}/LICENCIA-FFmpeg.txt"
  File "${DIST}/LICENCIA-LAME.txt"
  File "${DIST}/FFMPEG-FUENTES.txt"
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\sonarelo.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sonarelo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; For files, %1 is the file; for folders (Directory\shell, the items
  ; themselves, not a folder's background) %1 is the folder too.
  !insertmacro WRITE_VERB "SystemFileAssociations\.mp3"
  !insertmacro WRITE_VERB "SystemFileAssociations\.mp4"
  !insertmacro WRITE_VERB "Directory"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd

Section /o "Icono en el escritorio" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\sonarelo.exe"
SectionEnd

LangString DESC_PROGRAM ${LANG_SPANISH} "El programa y FFmpeg, que mide y nivela los archivos."
LangString DESC_DESKTOP ${LANG_SPANISH} "Un acceso directo a Sonarelo en el escritorio."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_PROGRAM)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} $(DESC_DESKTOP)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The stored volume (%AppData%\Sonarelo) is the user's, and stays.
Section "Uninstall"
  Call un.CloseProgram
  Delete "$INSTDIR\sonarelo.exe"
  Delete "$INSTDIR\sonarelo-cli.exe"
  Delete "$INSTDIR\ffmpeg.exe"
  Delete "$INSTDIR\LEEME.txt"
  Delete "$INSTDIR\LICENCIA-FFmpeg.txt"
  Delete "$INSTDIR\LICENCIA-LAME.txt"
  Delete "$INSTDIR\FFMPEG-FUENTES.txt"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !insertmacro DELETE_VERB "SystemFileAssociations\.mp3"
  !insertmacro DELETE_VERB "SystemFileAssociations\.mp4"
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKEY_CURRENT_USER}, w "${CLASSES}\SystemFileAssociations")'
  !insertmacro DELETE_VERB "Directory"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd
