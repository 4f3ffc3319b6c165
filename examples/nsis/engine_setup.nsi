; engine_setup.nsi: a setup of the Velmora Database Engine (KMR) that installs
; the engine's configuration through KMRINS32.DLL (include/kmrins32.nsh), with
; an uninstaller, in English and French.
;
;   makensis -DKMR_INSTLIB=FILE engine_setup.nsi              a Unicode setup
;   makensis -DKMR_ANSI -DKMR_INSTLIB=FILE engine_setup.nsi   an ANSI setup
;   -DKMR_INSTLIB=FILE  the engine's installation library, installed as
;                       KMRINST.DLL: the one that comes with the engine, or,
;                       to rehearse a setup, the kit's stand-in
;                       ..\..\stand-in\KMRINST-STANDIN-DO-NOT-SHIP.DLL
;   -DKMR_BIN=DIR       where KMRINS32.DLL is (default: ..\.., the kit's root)
;   -DKMR_OUTFILE=EXE   the setup program to make (default: engine_setup.exe)
;
;   engine_setup.exe [/S] [/LANG=1036] [/ALIAS=NAME] [/D=FOLDER]
;   /S          silent: a failure goes to the setup's log (engine_setup.log in
;               the installation folder) instead of a message box
;   /LANG=ID    the language of the setup's own texts: 1033 English, 1036
;               French (default: the user's)
;   /ALIAS=NAME one more database alias, on local files in FOLDER\NAME
;   /D=FOLDER   the installation folder (last, unquoted)
; The exit code is 0 when everything was installed, 1 when not.

!ifdef KMR_ANSI
    Unicode false
!else
    Unicode true
!endif
!ifndef KMR_INSTLIB
    !error "Define KMR_INSTLIB: the engine's installation library (or, to rehearse, the kit's stand-in)"
!endif
!ifndef KMR_BIN
    !define KMR_BIN "..\.."
!endif
!ifndef KMR_OUTFILE
    !define KMR_OUTFILE "engine_setup.exe"
!endif
!define KMR_RESOURCE "0009"                    ; the pass-through text the engine expects
!define KMR_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraDatabaseEngine"

!addincludedir "..\..\include"
!include LogicLib.nsh
!include FileFunc.nsh
!include kmrins32.nsh

Name "Velmora Database Engine"
OutFile "${KMR_OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails show
Page directory "" "" DirectoryLeave
Page instfiles
UninstPage instfiles

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"
; The setup's own text for a failed merge; the reason word says when to show it.
LangString KMR_MERGE_FAILED ${LANG_ENGLISH} "The engine's configuration could not be merged; the engine now uses TELUXNEW.CFG beside it. The engine's installation library said:"
LangString KMR_MERGE_FAILED ${LANG_FRENCH} "La configuration du moteur n'a pas pu être fusionnée ; le moteur utilise désormais TELUXNEW.CFG, à côté d'elle. La bibliothèque d'installation du moteur a répondu :"

; What KMRINS32 found of an earlier installation, and carries into the install.
Var OldConfig
Var ConfigDir
Var ConfigName
Var DriverDir
Var LibDir
Var SaveMode
Var Log
Var ExtraAlias  ; from /ALIAS=

Function .onInit
!ifdef KMR_ANSI
    ; Windows hands an ANSI setup its command line in the ANSI code page, a
    ; letter that the code page lacks replaced by a look-alike (/D=C:\Łódź
    ; arrives as C:\Lódz) or by "?". The line as typed is still there in
    ; UTF-16: when it does not convert exactly, stop before anything is done.
    System::Call 'kernel32::GetCommandLineW() p .r0'
    StrCpy $1 0
    System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, p r0, i -1, p 0, i 0, p 0, *i r1r1) i .r2'
    ${If} $1 <> 0
        ${IfNot} ${Silent}
            MessageBox MB_ICONSTOP "The command line holds characters that this setup cannot receive. Use the Unicode setup."
        ${EndIf}
        SetErrorLevel 1
        Quit
    ${EndIf}
!endif
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LANG=" $1
    ${IfNot} ${Errors}
        StrCpy $LANGUAGE $1
    ${EndIf}
    ${GetOptions} $0 "/ALIAS=" $ExtraAlias
    ${KMRINS32_Extract} "${KMR_BIN}\KMRINS32.DLL"
    ${KMRINS32_Locate} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode
    ; Unless /D= chose the folder: an earlier installation's library directory,
    ; or the engine's default one.
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR $LibDir
    ${EndIf}
FunctionEnd

; Whether the folder and the aliases that the user chose can reach the
; library whole: $1 empty, or the message that the call would give; $2 the
; reason word. Nothing is copied before this passes.
Function CheckChoices
    ; The folder becomes the language-driver and the library directory.
    ${KMRINS32_Check} Install "" DRIVERS $INSTDIR $1
    ${If} $1 == ""
        ${KMRINS32_Check} Install "" LIBDIR $INSTDIR $1
    ${EndIf}
    ; The installation library goes into the folder too: its path is longer.
    ${If} $1 == ""
        ${KMRINS32_Check} Install "" LIBRARY "$INSTDIR\KMRINST.DLL" $1
    ${EndIf}
    ${If} $1 == ""
        ${KMRINS32_Check} AddAlias SAMPLES PATH "$INSTDIR\SAMPLES" $1
    ${EndIf}
    ${If} $1 == ""
    ${AndIf} $ExtraAlias != ""
        ${KMRINS32_Check} AddAlias $ExtraAlias ALIAS $ExtraAlias $1
        ${If} $1 == ""
            ${KMRINS32_Check} AddAlias $ExtraAlias PATH "$INSTDIR\$ExtraAlias" $1
        ${EndIf}
    ${EndIf}
    StrCpy $2 ""
    ${If} $1 != ""
        StrCpy $2 refused
    ${EndIf}
FunctionEnd

; The directory page: a folder that cannot be passed keeps the user there.
Function DirectoryLeave
    Call CheckChoices
    ${If} $1 != ""
        MessageBox MB_ICONSTOP $1
        Abort
    ${EndIf}
FunctionEnd

; Shows the failure in $1 (reason word $2) in the setup's language where it
; has its own text, logs it, and ends with exit code 1. In silent mode
; (/S) it is only logged.
Function Fail
    StrCpy $3 $1
    ${If} $2 == merge
        StrCpy $3 "$(KMR_MERGE_FAILED) $1"
    ${EndIf}
    FileWrite $Log "Error ($2): $3$\r$\n"
    FileClose $Log
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP $3
    ${EndIf}
    SetErrorLevel 1
    Quit
FunctionEnd

Section "Engine"
    SetOutPath $INSTDIR
    FileOpen $Log "$INSTDIR\engine_setup.log" a
    FileSeek $Log 0 END
    FileWrite $Log "Installing the Velmora Database Engine into $INSTDIR$\r$\n"
    ; In silent mode the directory page did not check the folder.
    Call CheckChoices
    ${If} $1 != ""
        Call Fail
    ${EndIf}
    ${If} $OldConfig == ""
        FileWrite $Log "No earlier configuration file; the engine's goes to $ConfigDir\$ConfigName$\r$\n"
    ${Else}
        FileWrite $Log "Earlier configuration file $OldConfig, merged into $ConfigDir\$ConfigName$\r$\n"
    ${EndIf}

    ; The engine's files: its installation library, language drivers, and the
    ; new configuration file, which the install merges into the engine's own.
    File "/oname=$INSTDIR\KMRINST.DLL" "${KMR_INSTLIB}"
    File "files\*.RXL"
    File "/oname=$PLUGINSDIR\TELUX32.CFG" "files\TELUX32.CFG"
    CreateDirectory $ConfigDir

    ; The engine and its drivers live where the user chose.
    StrCpy $LibDir $INSTDIR
    StrCpy $DriverDir $INSTDIR
    ${KMRINS32_InstallEx} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode "${KMR_RESOURCE}" \
        "$PLUGINSDIR\TELUX32.CFG" "$INSTDIR\KMRINST.DLL" 0 $Log $0 $1 $2
    ${If} $0 <> 1
        Call Fail
    ${EndIf}

    ; Database aliases in the engine's configuration: one on local files, one
    ; on a database server, and the one that /ALIAS= asked for.
    ${KMRINS32_AddAliasEx} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" "SAMPLES" "$INSTDIR\SAMPLES" \
        $SaveMode "${KMR_RESOURCE}" "STANDARD" $0 $1 $2
    ${If} $0 <> 0
        Call Fail
    ${EndIf}
    ${KMRINS32_AddServerAliasEx} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" "ORDERS" "ORDERS.GDB" \
        $SaveMode "${KMR_RESOURCE}" "ORDERSRV" "SYSDBA" $0 $1 $2
    ${If} $0 <> 0
        Call Fail
    ${EndIf}
    ${If} $ExtraAlias != ""
        ${KMRINS32_AddAliasEx} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" $ExtraAlias "$INSTDIR\$ExtraAlias" \
            $SaveMode "${KMR_RESOURCE}" "STANDARD" $0 $1 $2
        ${If} $0 <> 0
            Call Fail
        ${EndIf}
    ${EndIf}

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${KMR_UNINSTALL_KEY}" "DisplayName" "Velmora Database Engine"
    WriteRegStr HKLM "${KMR_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    StrCpy $0 "SAMPLES, ORDERS"
    ${If} $ExtraAlias != ""
        StrCpy $0 "$0, $ExtraAlias"
    ${EndIf}
    FileWrite $Log "Installed: configuration $ConfigDir\$ConfigName, aliases $0$\r$\n"
    FileClose $Log
SectionEnd

; The uninstaller runs from a copy of itself with its own $PLUGINSDIR: it
; extracts the DLL again.
Function un.onInit
    ${un.KMRINS32_Extract} "${KMR_BIN}\KMRINS32.DLL"
    ${un.KMRINS32_Locate} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode
FunctionEnd

; The engine is shared: other programs that use it counted themselves in
; through the installation library's use count, and KMRINS32 has no call that
; takes anything back. So the uninstaller removes only what this setup added
; for itself, and says what it leaves.
Section "Uninstall"
    FileOpen $Log "$INSTDIR\engine_setup.log" a
    FileSeek $Log 0 END
    FileWrite $Log "Uninstalling from $INSTDIR$\r$\n"
    ${If} $OldConfig != ""
        FileWrite $Log "Left for the programs that use the engine: its configuration $OldConfig with its aliases$\r$\n"
    ${EndIf}
    FileWrite $Log "Left for the programs that use the engine: $LibDir\KMRINST.DLL, the language drivers and the engine's registry values$\r$\n"
    Delete "$INSTDIR\uninstall.exe"
    DeleteRegKey HKLM "${KMR_UNINSTALL_KEY}"
    FileWrite $Log "Uninstalled$\r$\n"
    FileClose $Log
SectionEnd
