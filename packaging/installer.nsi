; The Windows installer of Sonarelo MP3 MP4. Built by the build's "installer"
; target with makensis, which passes VERSION (the project's X.Y.Z), DIST (the
; distribution folder), ICON and OUTFILE.
; Installing over an earlier version (the folder found through
; InstallDirRegKey) replaces the program's files and its one uninstall entry;
; the stored settings in %AppData%\Sonarelo are the user's, and neither the
; installer nor the uninstaller touches them.
; A folder chosen for it that already holds files of the user's (Música,
; Documentos) gets a folder of the program's own inside it: the installer
; writes, and the uninstaller removes, only the program's files, and the
; uninstaller removes the folder only when the installer made it.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Sonarelo MP3 MP4"
!define PUBLISHER "Valtrena"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SonareloMP3MP4"
; The program's main window, as the installer looks for it.
!define WINDOW_TITLE "Sonarelo MP3 MP4  -  Valtrena"
; How long a silent run waits for the program to close before it gives up.
!define CLOSE_WAIT_MS 60000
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
!define MUI_ABORTWARNING_TEXT "¿Seguro que quieres salir de la instalación de ${PRODUCT}?"
!define MUI_FINISHPAGE_RUN "$INSTDIR\sonarelo.exe"

; The pages. Their titles get three lines: the product's name is long, and the
; Spanish titles are clipped in two. The texts of our own speak as the program
; does (tú).
!define MUI_WELCOMEPAGE_TITLE_3LINES
!define MUI_WELCOMEPAGE_TEXT "Este asistente instalará ${PRODUCT} ${VERSION} para tu usuario, sin permisos de administrador.$\r$\n$\r$\nSi ya tienes una versión anterior, se reemplaza y se conservan tu volumen y tus opciones.$\r$\n$\r$\nPulsa Siguiente para continuar."
!insertmacro MUI_PAGE_WELCOME
; NSIS's own Spanish texts of these pages say "usted".
!define MUI_PAGE_HEADER_SUBTEXT "Elige la carpeta donde instalar ${PRODUCT}."
!define MUI_DIRECTORYPAGE_TEXT_TOP "${PRODUCT} se instalará en esta carpeta. Para instalarlo en otra, pulsa Examinar y elígela. Si eliges una carpeta tuya que ya tiene archivos, se instala en una carpeta «${PRODUCT}» dentro de ella, sin tocar los tuyos.$\r$\n$\r$\nPulsa Siguiente para continuar."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Carpeta de destino"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_SUBTEXT "Elige qué quieres instalar de ${PRODUCT}."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Marca lo que quieres instalar y desmarca lo que no. Pulsa Instalar para comenzar la instalación."
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "Elige qué instalar:"
!define MUI_COMPONENTSPAGE_TEXT_DESCRIPTION_INFO "Pasa el ratón por encima de una parte para ver qué es."
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_SUBTEXT "Espera mientras se instala ${PRODUCT}."
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} está instalado. Arrastra tus archivos o carpetas MP3 y MP4 a su ventana, o usa «Agregar a Sonarelo» en el Explorador."
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_HEADER_SUBTEXT "Quita ${PRODUCT} de tu equipo."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Se desinstalará ${PRODUCT} de esta carpeta. Pulsa Desinstalar para comenzar."
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_SUBTEXT "Espera mientras se desinstala ${PRODUCT}."
!insertmacro MUI_UNPAGE_INSTFILES
; What the uninstaller leaves, said on its last page.
!define MUI_FINISHPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TEXT "Se desinstaló ${PRODUCT}.$\r$\n$\r$\nSe conservan tu volumen y tus opciones guardados (en %AppData%\Sonarelo) y todas las copias niveladas: las carpetas «Nivelados» y las que elegiste. Puedes borrarlos tú cuando quieras."
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "Spanish"
; The folder chooser that Examinar opens.
LangString ^DirBrowseText ${LANG_SPANISH} "Elige la carpeta donde instalar ${PRODUCT}:"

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
; $R0: the installed program's window, or 0. A window is the program's only
; when its process's image is the installed sonarelo.exe: a process that
; cannot be queried (another user's, say) is not known to be ours, and its
; window is left alone.
Function ${un}FindProgramWindow
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  GetFullPathName $R3 "$INSTDIR\sonarelo.exe"
  ${If} $R3 != ""
    System::Call 'kernel32::GetLongPathNameW(w R3, w .R3, i ${NSIS_MAX_STRLEN})'
  ${EndIf}
  StrCpy $R0 0
  ${Do}
    FindWindow $R0 "" "${WINDOW_TITLE}" "" $R0
    ${IfThen} $R0 = 0 ${|} ${Break} ${|}
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .R1'
    StrCpy $R2 ""
    ${If} $R1 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p R1, i 0, w .R2, *i ${NSIS_MAX_STRLEN}) i .R4'
      System::Call 'kernel32::CloseHandle(p R1)'
      ${IfThen} $R4 = 0 ${|} StrCpy $R2 "" ${|}
    ${EndIf}
    ${If} $R2 != ""
    ${AndIf} $R3 != ""
      System::Call 'kernel32::GetLongPathNameW(w R2, w .R2, i ${NSIS_MAX_STRLEN})'
      ${IfThen} $R2 == $R3 ${|} ${Break} ${|}
    ${EndIf}
  ${Loop}
  Pop $R4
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

; Returns once the program is closed, before anything is written or removed;
; aborts when the user cancels, or when a silent run still finds the program
; open (hung, say) or its files in use after CLOSE_WAIT_MS in all, with exit
; status 2 and nothing changed.
Function ${un}CloseProgram
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  System::Call 'kernel32::GetTickCount() i .R3'
  StrCpy $R4 0  ; the window asked to close
  StrCpy $R5 0  ; its process, until it has ended
  ${Do}
    ${If} $R5 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p R5, i 0) i .R1'
      ${If} $R1 = 0
        System::Call 'kernel32::CloseHandle(p R5)'
        StrCpy $R5 0
      ${EndIf}
    ${EndIf}
    Call ${un}FindProgramWindow
    ${If} $R0 = 0
    ${AndIf} $R5 P= 0
      Call ${un}ProgramFilesFree
      ${IfThen} $R0 = 1 ${|} ${Break} ${|}
      StrCpy $R0 0
    ${EndIf}
    ${If} ${Silent}
      System::Call 'kernel32::GetTickCount() i .R2'
      IntOp $R2 $R2 - $R3
      ${If} $R2 >= ${CLOSE_WAIT_MS}
        ${If} $R5 P<> 0
          System::Call 'kernel32::CloseHandle(p R5)'
        ${EndIf}
        SetErrorLevel 2
        Abort "Sonarelo sigue abierto y no responde. Ciérralo (o termínalo desde el Administrador de tareas) y vuelve a ejecutar el instalador."
      ${EndIf}
      ${If} $R0 <> 0
      ${AndIf} $R0 <> $R4
        DetailPrint "Cerrando Sonarelo"
        ${If} $R5 P= 0
          System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r1)'
          System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r1) p .R5'
        ${EndIf}
        System::Call 'user32::PostMessageW(p R0, i ${WM_CLOSE}, p 0, p 0)'
        StrCpy $R4 $R0
      ${EndIf}
      ${If} $R5 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p R5, i 500)'
      ${Else}
        Sleep 250
      ${EndIf}
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Sonarelo está abierto. Ciérralo para continuar." \
        IDRETRY retry
      Abort "Sonarelo sigue abierto."
      retry:
    ${EndIf}
  ${Loop}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro PROGRAM_FUNCTIONS ""
!insertmacro PROGRAM_FUNCTIONS "un."

; The program's files in its folder, each handed to the macro named: the
; installer writes these (and the uninstaller), and the uninstaller removes
; these and no other.
!macro PROGRAM_FILES do
  !insertmacro ${do} "sonarelo.exe"
  !insertmacro ${do} "sonarelo-cli.exe"
  !insertmacro ${do} "ffmpeg.exe"
  !insertmacro ${do} "LEEME.txt"
  !insertmacro ${do} "LICENCIA-FFmpeg.txt"
  !insertmacro ${do} "LICENCIA-LAME.txt"
  !insertmacro ${do} "FFMPEG-FUENTES.txt"
!macroend
!macro INSTALL_FILE name
  File "${DIST}/${name}"
!macroend
!macro DELETE_FILE name
  Delete "$INSTDIR\${name}"
!macroend
; $R0 += the file's size in bytes.
!macro ADD_FILE_SIZE name
  ClearErrors
  FileOpen $R1 "$INSTDIR\${name}" r
  ${IfNot} ${Errors}
    FileSeek $R1 0 END $R2
    FileClose $R1
    IntOp $R0 $R0 + $R2
  ${EndIf}
!macroend

; 1 when the installer made $INSTDIR (recorded in the uninstall entry, so
; that the uninstaller removes only a folder of the program's own).
Var FolderMade

; $R0: 1 when the folder $R1 holds an install of this program: the program
; beside its uninstaller, or the program in the folder the uninstall entry
; records.
Function IsProgramFolder
  Push $R2
  StrCpy $R0 0
  ${If} ${FileExists} "$R1\sonarelo.exe"
    ${If} ${FileExists} "$R1\desinstalar.exe"
      StrCpy $R0 1
    ${Else}
      ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
      ${IfThen} $R2 == $R1 ${|} StrCpy $R0 1 ${|}
    ${EndIf}
  ${EndIf}
  Pop $R2
FunctionEnd

; Settles $INSTDIR and $FolderMade for the chosen folder: an earlier install
; of the program is installed over (keeping its record of who made the
; folder); a folder that does not exist is made, and is the program's; an
; empty one is used as it is; one that holds anything else gets a folder
; "${PRODUCT}" of its own inside it, settled the same way. $R0: "" or, when
; no folder can be the program's, what to tell the user.
Function ChooseInstallFolder
  Push $R1
  Push $R2
  StrCpy $FolderMade 0
  ${ForEach} $R2 0 1 + 1
    StrCpy $R1 $INSTDIR
    Call IsProgramFolder
    ${If} $R0 = 1
      ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $R1 == $INSTDIR
        ReadRegDWORD $R1 HKCU "${UNINSTALL_KEY}" "InstallFolderMade"
        ${IfThen} $R1 = 1 ${|} StrCpy $FolderMade 1 ${|}
      ${EndIf}
      StrCpy $R0 ""
      ${Break}
    ${EndIf}
    ${DirState} $INSTDIR $R0
    ${If} $R0 = -1
      StrCpy $FolderMade 1
      StrCpy $R0 ""
      ${Break}
    ${ElseIf} $R0 = 0
      StrCpy $R0 ""
      ${Break}
    ${ElseIf} $R2 = 0
      StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
    ${Else}
      StrCpy $R0 "La carpeta «$INSTDIR» ya existe y tiene archivos que no son de ${PRODUCT}. Elige otra carpeta."
    ${EndIf}
  ${Next}
  Pop $R2
  Pop $R1
FunctionEnd

; The folder page: a folder that cannot be the program's is refused there.
Function DirectoryLeave
  Push $R0
  Call ChooseInstallFolder
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION $R0
    Pop $R0
    Abort
  ${EndIf}
  Pop $R0
FunctionEnd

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
  ; A silent run (/D=) has seen no folder page.
  Call ChooseInstallFolder
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONSTOP $R0 /SD IDOK
    SetErrorLevel 2
    Abort $R0
  ${EndIf}
  Call CloseProgram
  SetOutPath "$INSTDIR"
  !insertmacro PROGRAM_FILES INSTALL_FILE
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
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "InstallFolderMade" $FolderMade
  ; The size of the program's files alone (KiB), not of whatever else the
  ; folder holds.
  StrCpy $R0 0
  !insertmacro PROGRAM_FILES ADD_FILE_SIZE
  !insertmacro ADD_FILE_SIZE "desinstalar.exe"
  IntOp $R0 $R0 + 1023
  IntOp $R0 $R0 / 1024
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0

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
; Only the program's files go, and its folder only when the installer made
; it (and it is left empty).
Section "Uninstall"
  Call un.CloseProgram
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegDWORD $R1 HKCU "${UNINSTALL_KEY}" "InstallFolderMade"
  !insertmacro PROGRAM_FILES DELETE_FILE
  Delete "$INSTDIR\desinstalar.exe"
  ${If} $R0 == $INSTDIR
  ${AndIf} $R1 = 1
    RMDir "$INSTDIR"
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !insertmacro DELETE_VERB "SystemFileAssociations\.mp3"
  !insertmacro DELETE_VERB "SystemFileAssociations\.mp4"
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKEY_CURRENT_USER}, w "${CLASSES}\SystemFileAssociations")'
  !insertmacro DELETE_VERB "Directory"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd
