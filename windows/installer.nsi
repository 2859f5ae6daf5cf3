; The installer of kelvox for 64-bit Windows, for makensis (NSIS 3).
; windows/make-installer.sh builds it and defines:
;   VERSION    four numbers, e.g. 1.1.0.0
;   STAGE      the folder of the files to install
;   FILES      an include that it wrote, listing them: the macros
;              kelvox_install_files and kelvox_uninstall_files
;   ICON       the program's icon (.ico)
;   PUBLISHER, COPYRIGHT, HOMEPAGE, SUPPORT
;   OUTFILE    the installer to write
;
; It installs the programs into Program Files, one Start-menu shortcut to the
; window for all users, and the uninstaller with its entry under installed
; apps; nothing else. /S installs and uninstalls without a word.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kelvox"

Name "kelvox"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\kelvox"
BrandingText "kelvox ${VERSION}"

VIProductVersion ${VERSION}
VIFileVersion ${VERSION}
VIAddVersionKey /LANG=1033 ProductName "kelvox"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "kelvox ${VERSION} setup"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The 64-bit registry and the all-users Start menu, as the programs are
; installed for every user of the machine.
Function .onInit
  SetRegView 64
  SetShellVarContext all
  ; An update goes where the installed copy is, unless /D named a folder.
  ${If} $INSTDIR == "$PROGRAMFILES64\kelvox"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section
  !insertmacro kelvox_install_files
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\kelvox.lnk" "$INSTDIR\kelvox.exe" "" "$INSTDIR\kelvox.exe" 0 \
                 SW_SHOWNORMAL "" "Morse code audio from text files"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "kelvox"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelvox.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${SUPPORT}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put there by name, and the folders only when
; that leaves them empty: whatever else a user keeps in them stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\kelvox.lnk"
  !insertmacro kelvox_uninstall_files
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
