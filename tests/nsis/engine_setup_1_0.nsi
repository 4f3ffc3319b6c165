; engine_setup.nsi: a setup of the Velmora Database Engine (KMR) that installs
; the engine's configuration through KMRINS32.DLL (include/kmrins32.nsh).
;
;   makensis engine_setup.nsi                 a Unicode setup
;   makensis -DKMR_ANSI engine_setup.nsi      an ANSI setup
;   -DKMR_BIN=DIR     where KMRINS32.DLL and the engine's installation library
;                     KMRINST.DLL are (default: beside this script)
;   -DKMR_OUTFILE=EXE the setup program to make (default: engine_setup.exe)
;
; Run it with /S to install silently: a failure then goes to the setup's log
; (engine_setup.log in the installation folder) and the exit code is 1.

!ifdef KMR_ANSI
    Unicode false
!else
    Unicode true
!endif
!ifndef KMR_BIN
    !define KMR_BIN "."
!endif
!ifndef KMR_OUTFILE
    !define KMR_OUTFILE "engine_setup.exe"
!endif
!define KMR_RESOURCE "0009"                    ; the pass-through text the engine expects

!addincludedir "..\..\include"
!include LogicLib.nsh
!include kmrins32.nsh

Name "Velmora Database Engine"
OutFile "${KMR_OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails show
Page directory
Page instfiles

; What KMRINS32 found of an earlier installation, and carries into the install.
Var OldConfig
Var ConfigDir
Var ConfigName
Var DriverDir
Var LibDir
Var SaveMode
Var Log

Function .onInit
    ${KMRINS32_Extract} "${KMR_BIN}\KMRINS32.DLL"
    ${KMRINS32_Locate} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode
    ; Unless /D= chose the folder: an earlier installation's library directory,
    ; or the engine's default one.
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR $LibDir
    ${EndIf}
FunctionEnd

; Shows a failure (or, in silent mode, only logs it) and ends with exit code 1.
!macro FAIL MESSAGE
    FileWrite $Log "Error: ${MESSAGE}$\r$\n"
    FileClose $Log
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP "${MESSAGE}"
    ${EndIf}
    SetErrorLevel 1
    Quit
!macroend

Section "Engine"
    SetOutPath $INSTDIR
    FileOpen $Log "$INSTDIR\engine_setup.log" a
    FileSeek $Log 0 END
    FileWrite $Log "Installing the Velmora Database Engine into $INSTDIR$\r$\n"

    ; The engine's files: its installation library, language drivers, and the
    ; new configuration file, which the install merges into the engine's own.
    File "${KMR_BIN}\KMRINST.DLL"
    File "files\*.RXL"
    File "/oname=$PLUGINSDIR\TELUX32.CFG" "files\TELUX32.CFG"
    CreateDirectory $ConfigDir

    ; The engine and its drivers live where the user chose.
    StrCpy $LibDir $INSTDIR
    StrCpy $DriverDir $INSTDIR
    ${KMRINS32_Install} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode "${KMR_RESOURCE}" \
        "$PLUGINSDIR\TELUX32.CFG" "$INSTDIR\KMRINST.DLL" 0 $Log $0 $1
    ${If} $0 <> 1
        !insertmacro FAIL $1
    ${EndIf}

    ; Two database aliases in the engine's configuration: one on local files,
    ; one on a database server.
    ${KMRINS32_AddAlias} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" "SAMPLES" "$INSTDIR\SAMPLES" \
        $SaveMode "${KMR_RESOURCE}" "STANDARD" $0 $1
    ${If} $0 <> 0
        !insertmacro FAIL $1
    ${EndIf}
    ${KMRINS32_AddServerAlias} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" "ORDERS" "ORDERS.GDB" \
        $SaveMode "${KMR_RESOURCE}" "ORDERSRV" "SYSDBA" $0 $1
    ${If} $0 <> 0
        !insertmacro FAIL $1
    ${EndIf}

    FileWrite $Log "Installed: configuration $ConfigDir\$ConfigName, aliases SAMPLES and ORDERS$\r$\n"
    FileClose $Log
SectionEnd
