; frame2bmp-setup.exe: puts frame2bmp.exe under Program Files, adds it to
; Explorer's "Send To" menu (right-click frame files, Send to, frame2bmp),
; and registers its uninstaller in Add/Remove Programs. /S installs, and
; uninstall.exe /S uninstalls, without a window.
;
; Built by `make windows-installer` (CMake's installer target), which gives:
;   -DVERSION=1.2.3  -DEXE=frame2bmp.exe  -DICON=frame2bmp.ico
;   -DLICENSE=LICENSE  -DOUTFILE=frame2bmp-setup.exe

!ifndef VERSION | EXE | ICON | LICENSE | OUTFILE
  !error "makensis needs -DVERSION, -DEXE, -DICON, -DLICENSE and -DOUTFILE"
!endif

Unicode true
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files
; and registry, not their 32-bit (x86, WOW6432Node) shadows.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\frame2bmp"
!define PUBLISHER "the frame2bmp authors"

Name "frame2bmp ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\frame2bmp"
; A folder chosen earlier is kept on reinstall.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "frame2bmp"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "frame2bmp ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) ${PUBLISHER}. MIT License."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "frame2bmp"
  SetOutPath "$INSTDIR"
  File "/oname=frame2bmp.exe" "${EXE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Send To puts the chosen files' paths after the shortcut's arguments,
  ; quoting only those with blanks: the marker tells the program to read
  ; them as a list of paths, by Windows' quoting rules, rather than as one
  ; path. The folder is the installing user's.
  CreateShortcut "$SENDTO\frame2bmp.lnk" "$INSTDIR\frame2bmp.exe" "|files|" \
                 "$INSTDIR\frame2bmp.exe" 0 SW_SHOWNORMAL "" \
                 "Convert the frame to a bitmap beside it"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "frame2bmp"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\frame2bmp.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the installer put there: bitmaps and anything else a user left
; in the folder stay, and so does the folder then.
Section "Uninstall"
  Delete "$SENDTO\frame2bmp.lnk"
  Delete "$INSTDIR\frame2bmp.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
