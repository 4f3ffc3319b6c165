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
;   /S          silent: a failure goes to the setup's log instead of a message
;               box (engine_setup.log in the installation folder; in $TEMP
;               when the setup stops before it copies anything)
;   /LANG=ID    the language of the setup's own texts: 1033 English, 1036
;               French (default: the user's)
;   /ALIAS=NAME one more database alias, on local files in FOLDER\NAME
;   /D=FOLDER   the installation folder (last, unquoted)
; The exit code is 0 when everything was installed, else it tells why (the
; ${KMR_EXIT_...} defines below; docs/nsis.md has the table). With
; KMRINS32_LOG set, every value refused before a call is in that decision log.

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
!define KMR_COUNTED "KMR shared files counted in"  ; the folder whose engine files this setup counted itself into

; The engine's shared files, which every setup of the engine installs into the
; engine's folder and counts in the shared-file counts, as the Windows Installer
; packages do (include/kmrins32_files.wxi): each NAME SOURCE to ${DO}.
!macro KmrEngineFiles DO
    !insertmacro ${DO} KMRINST.DLL "${KMR_INSTLIB}"
    !insertmacro ${DO} ENGLISH.RXL "files\ENGLISH.RXL"
    !insertmacro ${DO} FRENCH.RXL "files\FRENCH.RXL"
    !insertmacro ${DO} GERMAN.RXL "files\GERMAN.RXL"
!macroend
!macro KmrCopyFile NAME SOURCE
    File "/oname=$INSTDIR\${NAME}" "${SOURCE}"
!macroend
!macro KmrCountFile NAME SOURCE
    ${KMRINS32_SharedFileAdd} "$INSTDIR\${NAME}"
!macroend
!macro un.KmrUncountFile NAME SOURCE
    ; A file that is gone already (another setup removed it) is counted out
    ; all the same, and the log says it is missing: nothing was left.
    StrCpy $1 "there"
    ${IfNot} ${FileExists} "$INSTDIR\${NAME}"
        StrCpy $1 "missing"
    ${EndIf}
    ${un.KMRINS32_SharedFileRemove} "$INSTDIR\${NAME}" $0
    ${If} $1 == "missing"
        ${If} $0 == ""
            FileWrite $Log "Missing already: $INSTDIR\${NAME} (it has no count)$\r$\n"
        ${ElseIf} $0 == 0
            FileWrite $Log "Missing already: $INSTDIR\${NAME} (counted out: no other program counts it)$\r$\n"
        ${Else}
            FileWrite $Log "Missing already: $INSTDIR\${NAME} (counted out: counted by $0 more)$\r$\n"
        ${EndIf}
    ${ElseIf} $0 == 0
        FileWrite $Log "Removed $INSTDIR\${NAME}: no other program counts it$\r$\n"
    ${ElseIf} $0 == ""
        FileWrite $Log "Left for the programs that use the engine: $INSTDIR\${NAME} (it has no count)$\r$\n"
    ${Else}
        FileWrite $Log "Left for the programs that use the engine: $INSTDIR\${NAME} (counted by $0 more)$\r$\n"
    ${EndIf}
!macroend

; Exit codes, one per reason (1 and 2 are NSIS's own: cancelled by the user,
; aborted), so that a deployment tool can tell them apart.
!define KMR_EXIT_COMMAND_LINE 10   ; an ANSI setup cannot receive its command line
!define KMR_EXIT_REFUSED      11   ; a folder or alias that cannot be passed whole
!define KMR_EXIT_DLL          12
!define KMR_EXIT_LOAD         13
!define KMR_EXIT_OPERATIONS   14
!define KMR_EXIT_MERGE        15
!define KMR_EXIT_FIX          16
!define KMR_EXIT_PATH         17
!define KMR_EXIT_BUSY         18
!define KMR_EXIT_OVERRUN      19
!define KMR_EXIT_ALIAS        20
!define KMR_EXIT_FAILED       21   ; any other failure
!define KMR_EXIT_WRITABLE     22   ; a folder or configuration file that others than administrators can change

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
; What the user is told when the setup stops, one text per reason word, in
; the words of the page they are on and with what to do. The library's own
; message (which names the values and files it was given) goes to the details
; list and the setup's log, never into the box.
LangString KMR_FAIL_COMMAND_LINE ${LANG_ENGLISH} "The command line holds characters that this setup cannot receive. Use the Unicode setup."
LangString KMR_FAIL_COMMAND_LINE ${LANG_FRENCH} "La ligne de commande contient des caractères que ce programme d'installation ne peut pas recevoir. Utilisez le programme d'installation Unicode."
LangString KMR_FAIL_REFUSED ${LANG_ENGLISH} "The folder $INSTDIR cannot be used: its path is too long, or its name has letters that the engine cannot store. Choose a shorter folder whose name uses only letters of this computer's language for non-Unicode programs."
LangString KMR_FAIL_REFUSED ${LANG_FRENCH} "Le dossier $INSTDIR ne peut pas être utilisé : son chemin est trop long, ou son nom contient des lettres que le moteur ne peut pas enregistrer. Choisissez un dossier plus court dont le nom n'utilise que des lettres de la langue de cet ordinateur pour les programmes non Unicode."
LangString KMR_FAIL_REFUSED_ALIAS ${LANG_ENGLISH} "The alias name given with /ALIAS= cannot be used: it is too long, or it has letters that the engine cannot store. Run the setup again with a shorter name made of the letters A to Z and digits."
LangString KMR_FAIL_REFUSED_ALIAS ${LANG_FRENCH} "Le nom d'alias donné par /ALIAS= ne peut pas être utilisé : il est trop long, ou il contient des lettres que le moteur ne peut pas enregistrer. Relancez l'installation avec un nom plus court fait des lettres A à Z et de chiffres."
LangString KMR_FAIL_WRITABLE ${LANG_ENGLISH} "The folder $INSTDIR cannot be used: users other than administrators can change it or a folder above it, and the engine's files there would run with administrator rights. Choose a folder that only administrators can change, such as one in $PROGRAMFILES."
LangString KMR_FAIL_WRITABLE ${LANG_FRENCH} "Le dossier $INSTDIR ne peut pas être utilisé : des utilisateurs autres que les administrateurs peuvent le modifier, lui ou un dossier au-dessus, et les fichiers du moteur qui s'y trouveraient s'exécuteraient avec les droits d'administrateur. Choisissez un dossier que seuls les administrateurs peuvent modifier, par exemple dans $PROGRAMFILES."
LangString KMR_FAIL_WRITABLE_CONFIG ${LANG_ENGLISH} "The engine's earlier configuration $OldConfig is in a place that users other than administrators can change, so this setup does not merge it. Ask your administrator to move it to a folder that only administrators can change, or to remove it, then run the setup again."
LangString KMR_FAIL_WRITABLE_CONFIG ${LANG_FRENCH} "La configuration antérieure du moteur $OldConfig se trouve à un endroit que des utilisateurs autres que les administrateurs peuvent modifier ; ce programme d'installation ne la fusionne donc pas. Demandez à votre administrateur de la déplacer dans un dossier que seuls les administrateurs peuvent modifier, ou de la supprimer, puis relancez l'installation."
LangString KMR_FAIL_DLL ${LANG_ENGLISH} "The setup could not use its own part KMRINS32.DLL. Download the setup again and run it again."
LangString KMR_FAIL_DLL ${LANG_FRENCH} "Le programme d'installation n'a pas pu utiliser sa propre partie KMRINS32.DLL. Téléchargez-le de nouveau et relancez-le."
LangString KMR_FAIL_LOAD ${LANG_ENGLISH} "The engine's installation library in $INSTDIR could not be started. Check that the folder is on a local disk and that no security program blocks it, then run the setup again."
LangString KMR_FAIL_LOAD ${LANG_FRENCH} "La bibliothèque d'installation du moteur, dans $INSTDIR, n'a pas pu être lancée. Vérifiez que le dossier est sur un disque local et qu'aucun programme de sécurité ne la bloque, puis relancez l'installation."
LangString KMR_FAIL_OPERATIONS ${LANG_ENGLISH} "The engine's installation library in this setup lacks a part that the installation needs. The engine's configuration is kept in $ConfigDir as it was; ask the engine's supplier for a complete setup."
LangString KMR_FAIL_OPERATIONS ${LANG_FRENCH} "Il manque à la bibliothèque d'installation du moteur de ce programme une partie dont l'installation a besoin. La configuration du moteur est conservée telle quelle dans $ConfigDir ; demandez au fournisseur du moteur un programme d'installation complet."
LangString KMR_FAIL_MERGE ${LANG_ENGLISH} "The new settings could not be merged into the engine's configuration. The engine's configuration is kept in $ConfigDir\$ConfigName as it was, and the engine now uses TELUXNEW.CFG beside it; run the setup again, or ask your administrator to merge the two files."
LangString KMR_FAIL_MERGE ${LANG_FRENCH} "Les nouveaux réglages n'ont pas pu être fusionnés dans la configuration du moteur. La configuration du moteur est conservée telle quelle dans $ConfigDir\$ConfigName, et le moteur utilise désormais TELUXNEW.CFG, à côté d'elle ; relancez l'installation, ou demandez à votre administrateur de fusionner les deux fichiers."
LangString KMR_FAIL_FIX ${LANG_ENGLISH} "The engine's configuration was merged but could not be completed. The engine's configuration is kept in $ConfigDir\$ConfigName; run the setup again, or ask your administrator to check that file."
LangString KMR_FAIL_FIX ${LANG_FRENCH} "La configuration du moteur a été fusionnée mais n'a pas pu être complétée. La configuration du moteur est conservée dans $ConfigDir\$ConfigName ; relancez l'installation, ou demandez à votre administrateur de vérifier ce fichier."
LangString KMR_FAIL_PATH ${LANG_ENGLISH} "The engine's configuration is kept in $ConfigDir, a folder whose path is too long for the engine. Ask your administrator to move the engine's configuration to a shorter folder, then run the setup again."
LangString KMR_FAIL_PATH ${LANG_FRENCH} "La configuration du moteur est conservée dans $ConfigDir, un dossier dont le chemin est trop long pour le moteur. Demandez à votre administrateur de la déplacer dans un dossier plus court, puis relancez l'installation."
LangString KMR_FAIL_BUSY ${LANG_ENGLISH} "Another installation of the engine is running on this computer. Wait until it has finished, then run the setup again."
LangString KMR_FAIL_BUSY ${LANG_FRENCH} "Une autre installation du moteur est en cours sur cet ordinateur. Attendez qu'elle soit terminée, puis relancez l'installation."
LangString KMR_FAIL_OVERRUN ${LANG_ENGLISH} "The engine's installation library answered with more than the setup can take, so the setup stopped. The engine's configuration is kept in $ConfigDir; run the setup again, or ask the engine's supplier for a new setup."
LangString KMR_FAIL_OVERRUN ${LANG_FRENCH} "La bibliothèque d'installation du moteur a répondu plus que le programme d'installation ne peut recevoir, il s'est donc arrêté. La configuration du moteur est conservée dans $ConfigDir ; relancez l'installation, ou demandez au fournisseur du moteur un nouveau programme d'installation."
LangString KMR_FAIL_ALIAS ${LANG_ENGLISH} "The engine is installed, but a database alias could not be added to its configuration $ConfigDir\$ConfigName. Run the setup again to add it."
LangString KMR_FAIL_ALIAS ${LANG_FRENCH} "Le moteur est installé, mais un alias de base de données n'a pas pu être ajouté à sa configuration $ConfigDir\$ConfigName. Relancez l'installation pour l'ajouter."
LangString KMR_FAIL_FAILED ${LANG_ENGLISH} "The engine could not be installed. Run the setup again; the setup's log $LogPath says what happened."
LangString KMR_FAIL_FAILED ${LANG_FRENCH} "Le moteur n'a pas pu être installé. Relancez l'installation ; le journal de l'installation $LogPath dit ce qui s'est passé."
; Added to the text once the uninstaller is written (before the install call).
LangString KMR_CAN_REMOVE ${LANG_ENGLISH} "To remove what this setup copied, uninstall the Velmora Database Engine (Control Panel, Programs) or run $INSTDIR\uninstall.exe."
LangString KMR_CAN_REMOVE ${LANG_FRENCH} "Pour retirer ce que l'installation a copié, désinstallez Velmora Database Engine (Panneau de configuration, Programmes) ou lancez $INSTDIR\uninstall.exe."
; What each step did, in the details list.
LangString KMR_DID_LOCATE_NONE ${LANG_ENGLISH} "No earlier configuration of the engine found; the engine's goes to $ConfigDir\$ConfigName"
LangString KMR_DID_LOCATE_NONE ${LANG_FRENCH} "Aucune configuration antérieure du moteur trouvée ; celle du moteur ira dans $ConfigDir\$ConfigName"
LangString KMR_DID_LOCATE ${LANG_ENGLISH} "Earlier configuration of the engine found: $OldConfig, merged into $ConfigDir\$ConfigName"
LangString KMR_DID_LOCATE ${LANG_FRENCH} "Configuration antérieure du moteur trouvée : $OldConfig, fusionnée dans $ConfigDir\$ConfigName"
LangString KMR_DID_UNINSTALLER ${LANG_ENGLISH} "Uninstaller written: $INSTDIR\uninstall.exe (it can remove this installation even if it fails)"
LangString KMR_DID_UNINSTALLER ${LANG_FRENCH} "Programme de désinstallation écrit : $INSTDIR\uninstall.exe (il peut retirer cette installation même si elle échoue)"
LangString KMR_DID_INSTALL ${LANG_ENGLISH} "Engine installed: configuration $ConfigDir\$ConfigName, library and language drivers in $INSTDIR"
LangString KMR_DID_INSTALL ${LANG_FRENCH} "Moteur installé : configuration $ConfigDir\$ConfigName, bibliothèque et pilotes de langue dans $INSTDIR"
LangString KMR_DID_ALIAS ${LANG_ENGLISH} "Alias added or updated: $R0"
LangString KMR_DID_ALIAS ${LANG_FRENCH} "Alias ajouté ou mis à jour : $R0"

; What KMRINS32 found of an earlier installation, and carries into the install.
Var OldConfig
Var ConfigDir
Var ConfigName
Var DriverDir
Var LibDir
Var SaveMode
Var Log
Var ExtraAlias  ; from /ALIAS=
Var LogPath     ; the setup's log, once it is open
Var Refused     ; what CheckChoices refused: folder, alias or config
Var Unchecked   ; why who may change the folder and the file found was not checked, for the log
Var Removable   ; 1 once the uninstaller and its entry are written

Function .onInit
    ${KMRINS32_Extract} "${KMR_BIN}\KMRINS32.DLL"
!ifdef KMR_ANSI
    ; Windows hands an ANSI setup its command line in the ANSI code page, a
    ; letter that the code page lacks replaced by a look-alike (/D=C:\Łódź
    ; arrives as C:\Lódz) or by "?". The line as typed is still there in
    ; UTF-16: when it does not convert exactly, stop before anything is done.
    System::Call 'kernel32::GetCommandLineW() p .r0'
    StrCpy $1 0
    System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, p r0, i -1, p 0, i 0, p 0, *i r1r1) i .r2'
    ${If} $1 <> 0
        ; (The raw line: $CMDLINE has lost its /D= already.)
        System::Call 'kernel32::GetCommandLine() t .r3'
        ${KMRINS32_LogRefusal} "the ANSI setup stops in .onInit: its command line as Windows handed it over" $3 \
            "had a character that the ANSI code page cannot represent, replaced before the setup could read it"
        StrCpy $1 "the command line has characters outside the ANSI code page"
        StrCpy $2 "command line"
        Call Fail
    ${EndIf}
!endif
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LANG=" $1
    ${IfNot} ${Errors}
        StrCpy $LANGUAGE $1
    ${EndIf}
    ${GetOptions} $0 "/ALIAS=" $ExtraAlias
    ${KMRINS32_Locate} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode
    ; Unless /D= chose the folder: an earlier installation's library directory,
    ; or the engine's default one.
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR $LibDir
    ${EndIf}
FunctionEnd

; Whether the folder and the aliases that the user chose can reach the
; library whole, and whether the configuration file found and the folder are
; safe to use as an administrator: $1 empty, or the message that the call (or
; the check) would give; $2 the reason word. Nothing is copied before this passes.
Function CheckChoices
    ; The folder becomes the language-driver and the library directory.
    StrCpy $Refused folder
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
        StrCpy $Refused alias
        ${KMRINS32_Check} AddAlias $ExtraAlias ALIAS $ExtraAlias $1
        ${If} $1 == ""
            ${KMRINS32_Check} AddAlias $ExtraAlias PATH "$INSTDIR\$ExtraAlias" $1
        ${EndIf}
    ${EndIf}
    StrCpy $2 ""
    ${If} $1 != ""
        StrCpy $2 refused
        Return
    ${EndIf}
    ; Run as an administrator, the setup merges no file and puts no code where
    ; others than administrators may change it: not the configuration file that
    ; locate found (a download folder's or a PATH folder's), not the folder.
    StrCpy $Unchecked ""
    ${If} $OldConfig != ""
        StrCpy $Refused config
        ${KMRINS32_CheckWritable} $OldConfig $1 $2
        ${If} $2 != ""
            Return
        ${ElseIf} $1 != ""
            StrCpy $Unchecked "$1$\r$\n"
        ${EndIf}
    ${EndIf}
    StrCpy $Refused folder
    ${KMRINS32_CheckWritable} $INSTDIR $1 $2
    ${If} $2 == ""
    ${AndIf} $1 != ""
        StrCpy $Unchecked "$Unchecked$1$\r$\n"
        StrCpy $1 ""
    ${EndIf}
FunctionEnd

; The directory page: a folder that cannot be passed keeps the user there.
Function DirectoryLeave
    Call CheckChoices
    ${If} $1 != ""
        Call ShownText
        MessageBox MB_ICONSTOP $3
        Abort
    ${EndIf}
FunctionEnd

; $3: the setup's own text for the reason word $2, in the setup's language.
Function ShownText
    ${Select} $2
    ${Case} "command line"
        StrCpy $3 $(KMR_FAIL_COMMAND_LINE)
    ${Case} refused
        StrCpy $3 $(KMR_FAIL_REFUSED)
        ${If} $Refused == alias
            StrCpy $3 $(KMR_FAIL_REFUSED_ALIAS)
        ${EndIf}
    ${Case} writable
        StrCpy $3 $(KMR_FAIL_WRITABLE)
        ${If} $Refused == config
            StrCpy $3 $(KMR_FAIL_WRITABLE_CONFIG)
        ${EndIf}
    ${Case} dll
        StrCpy $3 $(KMR_FAIL_DLL)
    ${Case} load
        StrCpy $3 $(KMR_FAIL_LOAD)
    ${Case} operations
        StrCpy $3 $(KMR_FAIL_OPERATIONS)
    ${Case} merge
        StrCpy $3 $(KMR_FAIL_MERGE)
    ${Case} fix
        StrCpy $3 $(KMR_FAIL_FIX)
    ${Case} path
        StrCpy $3 $(KMR_FAIL_PATH)
    ${Case} busy
        StrCpy $3 $(KMR_FAIL_BUSY)
    ${Case} overrun
        StrCpy $3 $(KMR_FAIL_OVERRUN)
    ${Case} alias
        StrCpy $3 $(KMR_FAIL_ALIAS)
    ${CaseElse}
        StrCpy $3 $(KMR_FAIL_FAILED)
    ${EndSelect}
    ${If} $Removable == 1
        StrCpy $3 "$3 $(KMR_CAN_REMOVE)"
    ${EndIf}
FunctionEnd

; Stops on the failure with the library's message $1 and reason word $2: the
; setup's own text in a message box (in silent mode (/S) only in the log), the
; library's message in the details list and the log, and the reason's exit
; code. Before the installation folder's log is open (nothing copied yet, and
; the folder may be one that cannot be used), the log is $TEMP\engine_setup.log.
Function Fail
    ${If} $Log == ""
        StrCpy $LogPath "$TEMP\engine_setup.log"
        FileOpen $Log $LogPath a
        FileSeek $Log 0 END
        FileWrite $Log "Not installed: $EXEPATH stopped before it copied anything$\r$\n"
    ${EndIf}
    Call ShownText
    DetailPrint $1
    FileWrite $Log "Error ($2): $3$\r$\n"
    FileWrite $Log "Details: $1$\r$\n"
    FileClose $Log
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP $3
    ${EndIf}
    ${Select} $2
    ${Case} "command line"
        StrCpy $0 ${KMR_EXIT_COMMAND_LINE}
    ${Case} refused
        StrCpy $0 ${KMR_EXIT_REFUSED}
    ${Case} writable
        StrCpy $0 ${KMR_EXIT_WRITABLE}
    ${Case} dll
        StrCpy $0 ${KMR_EXIT_DLL}
    ${Case} load
        StrCpy $0 ${KMR_EXIT_LOAD}
    ${Case} operations
        StrCpy $0 ${KMR_EXIT_OPERATIONS}
    ${Case} merge
        StrCpy $0 ${KMR_EXIT_MERGE}
    ${Case} fix
        StrCpy $0 ${KMR_EXIT_FIX}
    ${Case} path
        StrCpy $0 ${KMR_EXIT_PATH}
    ${Case} busy
        StrCpy $0 ${KMR_EXIT_BUSY}
    ${Case} overrun
        StrCpy $0 ${KMR_EXIT_OVERRUN}
    ${Case} alias
        StrCpy $0 ${KMR_EXIT_ALIAS}
    ${CaseElse}
        StrCpy $0 ${KMR_EXIT_FAILED}
    ${EndSelect}
    SetErrorLevel $0
    Quit
FunctionEnd

Section "Engine"
    ; In silent mode the directory page did not check the folder. Nothing is
    ; created before this passes: a refusal goes to the log in $TEMP.
    Call CheckChoices
    ${If} $1 != ""
        Call Fail
    ${EndIf}
    SetOutPath $INSTDIR
    StrCpy $LogPath "$INSTDIR\engine_setup.log"
    FileOpen $Log $LogPath a
    FileSeek $Log 0 END
    FileWrite $Log "Installing the Velmora Database Engine into $INSTDIR$\r$\n"
    ${If} $Unchecked != ""
        FileWrite $Log $Unchecked
    ${EndIf}
    ${If} $OldConfig == ""
        DetailPrint $(KMR_DID_LOCATE_NONE)
        FileWrite $Log "No earlier configuration file; the engine's goes to $ConfigDir\$ConfigName$\r$\n"
    ${Else}
        DetailPrint $(KMR_DID_LOCATE)
        FileWrite $Log "Earlier configuration file $OldConfig, merged into $ConfigDir\$ConfigName$\r$\n"
    ${EndIf}

    ; The engine's files: its installation library, language drivers, and the
    ; new configuration file, which the install merges into the engine's own.
    !insertmacro KmrEngineFiles KmrCopyFile
    File "/oname=$PLUGINSDIR\TELUX32.CFG" "files\TELUX32.CFG"
    CreateDirectory $ConfigDir
    ; Other products use the same files: this one counts itself in once per
    ; file, before its uninstaller exists (which counts it out again). Run again
    ; into the same folder, it has counted itself in already.
    ReadRegStr $0 HKLM "${KMR_UNINSTALL_KEY}" "${KMR_COUNTED}"
    ${If} $0 != $INSTDIR
        !insertmacro KmrEngineFiles KmrCountFile
        WriteRegStr HKLM "${KMR_UNINSTALL_KEY}" "${KMR_COUNTED}" $INSTDIR
    ${EndIf}

    ; The uninstaller and its entry come before the first call, so that what
    ; was copied can be removed whatever the calls do.
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${KMR_UNINSTALL_KEY}" "DisplayName" "Velmora Database Engine"
    WriteRegStr HKLM "${KMR_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    StrCpy $Removable 1
    DetailPrint $(KMR_DID_UNINSTALLER)
    FileWrite $Log "Uninstaller written: $INSTDIR\uninstall.exe$\r$\n"

    ; The engine and its drivers live where the user chose.
    StrCpy $LibDir $INSTDIR
    StrCpy $DriverDir $INSTDIR
    ${KMRINS32_InstallEx} $OldConfig $ConfigDir $ConfigName $DriverDir $LibDir $SaveMode "${KMR_RESOURCE}" \
        "$PLUGINSDIR\TELUX32.CFG" "$INSTDIR\KMRINST.DLL" 0 $Log $0 $1 $2
    ${If} $0 <> 1
        Call Fail
    ${EndIf}
    DetailPrint $(KMR_DID_INSTALL)

    ; Database aliases in the engine's configuration: one on local files, one
    ; on a database server, and the one that /ALIAS= asked for.
    ${KMRINS32_AddAliasEx} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" "SAMPLES" "$INSTDIR\SAMPLES" \
        $SaveMode "${KMR_RESOURCE}" "STANDARD" $0 $1 $2
    ${If} $0 <> 0
        Call Fail
    ${EndIf}
    StrCpy $R0 "SAMPLES ($INSTDIR\SAMPLES)"
    DetailPrint $(KMR_DID_ALIAS)
    ${KMRINS32_AddServerAliasEx} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" "ORDERS" "ORDERS.GDB" \
        $SaveMode "${KMR_RESOURCE}" "ORDERSRV" "SYSDBA" $0 $1 $2
    ${If} $0 <> 0
        Call Fail
    ${EndIf}
    StrCpy $R0 "ORDERS (ORDERS.GDB, ORDERSRV)"
    DetailPrint $(KMR_DID_ALIAS)
    ${If} $ExtraAlias != ""
        ${KMRINS32_AddAliasEx} 0 "$INSTDIR\KMRINST.DLL" "$ConfigDir\$ConfigName" $ExtraAlias "$INSTDIR\$ExtraAlias" \
            $SaveMode "${KMR_RESOURCE}" "STANDARD" $0 $1 $2
        ${If} $0 <> 0
            Call Fail
        ${EndIf}
        StrCpy $R0 "$ExtraAlias ($INSTDIR\$ExtraAlias)"
        DetailPrint $(KMR_DID_ALIAS)
    ${EndIf}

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
; takes anything back. So the uninstaller leaves the engine's configuration,
; counts this setup out of each engine file it counted itself into, removes a
; file only when no other program counts it, and says what it leaves.
Section "Uninstall"
    FileOpen $Log "$INSTDIR\engine_setup.log" a
    FileSeek $Log 0 END
    FileWrite $Log "Uninstalling from $INSTDIR$\r$\n"
    ${If} $OldConfig != ""
        FileWrite $Log "Left for the programs that use the engine: its configuration $OldConfig with its aliases$\r$\n"
    ${EndIf}
    FileWrite $Log "Left for the programs that use the engine: the engine's registry values$\r$\n"
    ReadRegStr $0 HKLM "${KMR_UNINSTALL_KEY}" "${KMR_COUNTED}"
    ${If} $0 == $INSTDIR
        !insertmacro KmrEngineFiles un.KmrUncountFile
    ${Else}
        FileWrite $Log "Left for the programs that use the engine: its files in $INSTDIR (this setup did not count itself into them)$\r$\n"
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    DeleteRegKey HKLM "${KMR_UNINSTALL_KEY}"
    FileWrite $Log "Uninstalled$\r$\n"
    FileClose $Log
SectionEnd
