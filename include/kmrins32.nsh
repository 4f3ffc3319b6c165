; kmrins32.nsh: KMRINS32.DLL's three exports for NSIS setups (Unicode and ANSI).
;
; Usage (docs/nsis.md has the whole story):
;
;   !include kmrins32.nsh
;
;   Function .onInit
;     ${KMRINS32_Extract} "KMRINS32.DLL"     ; into $PLUGINSDIR, where the calls load it
;     ${KMRINS32_Locate} $Old $Dir $File $Drivers $LibDir $Save
;   FunctionEnd
;
;   ${KMRINS32_Check} Install "" LIBDIR $INSTDIR $0
;   ${KMRINS32_Check} AddAlias "NAME" PATH "$INSTDIR\DATA" $0
;       ; $0: empty when the value can be passed, else the call's own message
;   ${KMRINS32_InstallEx} $Old $Dir $File $Drivers $LibDir $Save "PASS" "NEW.CFG" "LIBRARY.DLL" 0 $Log $0 $1 $2
;       ; $0: 1 installed, 0 failed; $1: the engine's message (or this header's); $2: the reason word
;   ${KMRINS32_AddAliasEx} 0 "LIBRARY.DLL" "CONFIG.CFG" "NAME" "PATH" $Save "PASS" "DRIVER" $0 $1 $2
;   ${KMRINS32_AddServerAliasEx} 0 "LIBRARY.DLL" "CONFIG.CFG" "NAME" "PATH" $Save "PASS" "SERVER" "USER" $0 $1 $2
;       ; $0: 0 added or updated, 1 failed; $1: why it failed, empty on success; $2: the reason word
;
; The forms of version 1.0 stay as they were, without the reason word:
;   ${KMRINS32_Install} ... $Log $0 $1, ${KMRINS32_AddAlias} ... $0 $1 and
;   ${KMRINS32_AddServerAlias} ... $0 $1 make the same call as their Ex form.
;
; Every call has an un. form for the uninstaller (${un.KMRINS32_Extract} in
; un.onInit, ${un.KMRINS32_Locate}, ${un.KMRINS32_InstallEx}, ...).
;
; Each call builds its own call block and variable tables, loads KMRINS32.DLL
; from ${KMRINS32_DLL} (define it before the !include to load it from
; elsewhere), frees all of it before it returns, and leaves $0-$9, $R0-$R9 and
; the stack as it found them. The error flag is set when a call failed.
;
; The library takes ANSI text. A value that it cannot be given whole - longer
; than the export takes, holding the byte 0x7F (the library's argument
; separator), or, in a Unicode setup, holding a character that the ANSI code
; page cannot represent exactly - is refused before any call: the result tells
; a failure, the message says which value and why, and the reason is
; "refused". Nothing is cut or replaced. ${KMRINS32_Check} asks the same
; question of one value ahead of time.
;
; The reason word beside each message, for a setup that shows its own text:
;   ""          success
;   refused     a value cannot be passed whole (the header's check, or the library's)
;   dll         KMRINS32.DLL could not be loaded from ${KMRINS32_DLL}, or lacks the export
;   load        the engine's installation library could not be loaded
;   operations  the installation library lacks an operation that install needs
;   merge       the installation library could not merge the configuration files
;   fix         the installation library could not fix the merged file
;   path        the target directory and file name make a path too long
;   busy        another installation of the engine kept the machine-wide lock past the wait
;   overrun     the installation library wrote past the texts it was given (treated as a failed merge)
;   alias       the installation library did not add or update the alias
;   failed      any other failure of install (a message this header does not know)

!ifndef KMRINS32_NSH
!define KMRINS32_NSH

!include LogicLib.nsh
!include Util.nsh

!ifndef KMRINS32_DLL
    !define KMRINS32_DLL "$PLUGINSDIR\KMRINS32.DLL"
!endif

; Flag of the add-alias calls: never change an alias that exists.
!define KMRINS32_KEEP_EXISTING 2

; Value slots hold the longest text a call reads or writes (the install
; message may exceed 255 characters); name slots hold "%NAME%".
!define _KMRINS32_NAME_STRIDE 32
!define _KMRINS32_VALUE_STRIDE 1024
!define _KMRINS32_SLOT_TEXT 1023
!define _KMRINS32_ARGUMENTS_SIZE 4096

; What each argument of a call is called in a message, and the most
; characters that reach the library whole. The calls and ${KMRINS32_Check}
; both read these, so that a check says what the call would.
!define _KMRINS32_Install_CONFIG      "the existing configuration file|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_Install_DIR         "the target directory|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_Install_FILE        "the target file name|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_Install_DRIVERS     "the language-driver directory|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_Install_LIBDIR      "the library directory|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_Install_SAVE        "the save mode|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_Install_PASS        "the pass-through text|63"
!define _KMRINS32_Install_NEWCONFIG   "the new configuration file|255"
!define _KMRINS32_Install_LIBRARY     "the installation library path|255"
!define _KMRINS32_AddAlias_LIBRARY    "the installation library path|255"
!define _KMRINS32_AddAlias_CONFIG     "the configuration file|255"
!define _KMRINS32_AddAlias_ALIAS      "the alias name|255"
!define _KMRINS32_AddAlias_PATH       "the alias path|255"
!define _KMRINS32_AddAlias_SAVE       "the save mode|${_KMRINS32_SLOT_TEXT}"
!define _KMRINS32_AddAlias_PASS       "the pass-through text|255"
!define _KMRINS32_AddAlias_DRIVER     "the driver type|255"
!define _KMRINS32_AddServerAlias_LIBRARY "${_KMRINS32_AddAlias_LIBRARY}"
!define _KMRINS32_AddServerAlias_CONFIG  "${_KMRINS32_AddAlias_CONFIG}"
!define _KMRINS32_AddServerAlias_ALIAS   "${_KMRINS32_AddAlias_ALIAS}"
!define _KMRINS32_AddServerAlias_PATH    "${_KMRINS32_AddAlias_PATH}"
!define _KMRINS32_AddServerAlias_SAVE    "${_KMRINS32_AddAlias_SAVE}"
!define _KMRINS32_AddServerAlias_PASS    "${_KMRINS32_AddAlias_PASS}"
!define _KMRINS32_AddServerAlias_SERVER  "the server name|255"
!define _KMRINS32_AddServerAlias_USER    "the user name|255"

; Copies the DLL into $PLUGINSDIR at run time (SOURCE is read when the setup is
; built). The uninstaller has its own $PLUGINSDIR: call ${un.KMRINS32_Extract}
; in un.onInit.
!macro KMRINS32_Extract SOURCE
    InitPluginsDir
    File "/oname=${KMRINS32_DLL}" "${SOURCE}"
!macroend
!define KMRINS32_Extract `!insertmacro KMRINS32_Extract`
!define un.KMRINS32_Extract `!insertmacro KMRINS32_Extract`

; ${KMRINS32_Check} CALL ALIAS ARGUMENT VALUE MESSAGE
; Whether VALUE can reach the argument ARGUMENT of CALL whole (Install,
; AddAlias or AddServerAlias; ARGUMENT as in the call's usage line, e.g. DIR,
; LIBDIR, PASS, ALIAS, PATH, USER). ALIAS is the alias's name for the alias
; calls (their messages name it), "" for Install. MESSAGE receives "" when
; the value passes, else the message that the call would give; the error flag
; is set when it would be refused. Nothing is loaded or called.
!macro KMRINS32_CheckCall CALL ALIAS ARGUMENT VALUE MESSAGE
    !ifndef _KMRINS32_${CALL}_${ARGUMENT}
        !error "KMRINS32_Check: ${CALL} has no text argument ${ARGUMENT}"
    !endif
    !searchparse "${_KMRINS32_${CALL}_${ARGUMENT}}" "" _KMRINS32_CHECK_WHAT "|" _KMRINS32_CHECK_MOST
    Push `${VALUE}`
    Push ${_KMRINS32_CHECK_MOST}
    Push "${_KMRINS32_CHECK_WHAT}"
    !if "${CALL}" == "Install"
        Push "Could not install"
    !else
        Push `Could not add the alias ${ALIAS}`
    !endif
    !undef _KMRINS32_CHECK_WHAT
    !undef _KMRINS32_CHECK_MOST
    ${CallArtificialFunction} _KMRINS32_CheckMessage
    Pop ${MESSAGE}
!macroend
!define KMRINS32_Check `!insertmacro KMRINS32_CheckCall`
!define un.KMRINS32_Check `!insertmacro KMRINS32_CheckCall`

!macro KMRINS32_LocateCall CONFIG DIR FILE DRIVERS LIBDIR SAVE
    ${CallArtificialFunction} _KMRINS32_Locate
    Pop ${CONFIG}
    Pop ${DIR}
    Pop ${FILE}
    Pop ${DRIVERS}
    Pop ${LIBDIR}
    Pop ${SAVE}
!macroend
!define KMRINS32_Locate `!insertmacro KMRINS32_LocateCall`
!define un.KMRINS32_Locate `!insertmacro KMRINS32_LocateCall`

; The install call's arguments onto the stack, and the call: it leaves the
; reason, the message, then the result on top.
!macro _KMRINS32_InstallPush CONFIG DIR FILE DRIVERS LIBDIR SAVE PASS NEWCONFIG LIBRARY PRESERVE LOG
    Push `${CONFIG}`
    Push `${DIR}`
    Push `${FILE}`
    Push `${DRIVERS}`
    Push `${LIBDIR}`
    Push `${SAVE}`
    Push `${PASS}`
    Push `${NEWCONFIG}`
    Push `${LIBRARY}`
    Push `${PRESERVE}`
    Push `${LOG}`
    ${CallArtificialFunction} _KMRINS32_Install
!macroend
!macro KMRINS32_InstallExCall CONFIG DIR FILE DRIVERS LIBDIR SAVE PASS NEWCONFIG LIBRARY PRESERVE LOG RESULT MESSAGE REASON
    !insertmacro _KMRINS32_InstallPush `${CONFIG}` `${DIR}` `${FILE}` `${DRIVERS}` `${LIBDIR}` `${SAVE}` `${PASS}` `${NEWCONFIG}` `${LIBRARY}` `${PRESERVE}` `${LOG}`
    Pop ${RESULT}
    Pop ${MESSAGE}
    Pop ${REASON}
!macroend
; The form of 1.0: the same call, its reason word dropped.
!macro KMRINS32_InstallCall CONFIG DIR FILE DRIVERS LIBDIR SAVE PASS NEWCONFIG LIBRARY PRESERVE LOG RESULT MESSAGE
    !insertmacro _KMRINS32_InstallPush `${CONFIG}` `${DIR}` `${FILE}` `${DRIVERS}` `${LIBDIR}` `${SAVE}` `${PASS}` `${NEWCONFIG}` `${LIBRARY}` `${PRESERVE}` `${LOG}`
    Pop ${RESULT}
    Pop ${MESSAGE}
    !insertmacro _KMRINS32_Drop
!macroend
!define KMRINS32_InstallEx `!insertmacro KMRINS32_InstallExCall`
!define un.KMRINS32_InstallEx `!insertmacro KMRINS32_InstallExCall`
!define KMRINS32_Install `!insertmacro KMRINS32_InstallCall`
!define un.KMRINS32_Install `!insertmacro KMRINS32_InstallCall`

; The alias calls' arguments onto the stack (SERVER 0 or 1 first), and the
; call: it leaves the reason, the message, then the result on top.
!macro _KMRINS32_AliasPush SERVER FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS DRIVER_OR_SERVER USER
    Push `${SERVER}`
    Push `${FLAGS}`
    Push `${LIBRARY}`
    Push `${CONFIG}`
    Push `${ALIAS}`
    Push `${PATH}`
    Push `${SAVE}`
    Push `${PASS}`
    Push `${DRIVER_OR_SERVER}`
    Push `${USER}`
    ${CallArtificialFunction} _KMRINS32_AddAlias
!macroend
!macro KMRINS32_AddAliasExCall FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS DRIVER RESULT MESSAGE REASON
    !insertmacro _KMRINS32_AliasPush 0 `${FLAGS}` `${LIBRARY}` `${CONFIG}` `${ALIAS}` `${PATH}` `${SAVE}` `${PASS}` `${DRIVER}` ""
    Pop ${RESULT}
    Pop ${MESSAGE}
    Pop ${REASON}
!macroend
!macro KMRINS32_AddServerAliasExCall FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS SERVER USER RESULT MESSAGE REASON
    !insertmacro _KMRINS32_AliasPush 1 `${FLAGS}` `${LIBRARY}` `${CONFIG}` `${ALIAS}` `${PATH}` `${SAVE}` `${PASS}` `${SERVER}` `${USER}`
    Pop ${RESULT}
    Pop ${MESSAGE}
    Pop ${REASON}
!macroend
; The forms of 1.0: the same calls, their reason word dropped.
!macro KMRINS32_AddAliasCall FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS DRIVER RESULT MESSAGE
    !insertmacro _KMRINS32_AliasPush 0 `${FLAGS}` `${LIBRARY}` `${CONFIG}` `${ALIAS}` `${PATH}` `${SAVE}` `${PASS}` `${DRIVER}` ""
    Pop ${RESULT}
    Pop ${MESSAGE}
    !insertmacro _KMRINS32_Drop
!macroend
!macro KMRINS32_AddServerAliasCall FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS SERVER USER RESULT MESSAGE
    !insertmacro _KMRINS32_AliasPush 1 `${FLAGS}` `${LIBRARY}` `${CONFIG}` `${ALIAS}` `${PATH}` `${SAVE}` `${PASS}` `${SERVER}` `${USER}`
    Pop ${RESULT}
    Pop ${MESSAGE}
    !insertmacro _KMRINS32_Drop
!macroend
!define KMRINS32_AddAliasEx `!insertmacro KMRINS32_AddAliasExCall`
!define un.KMRINS32_AddAliasEx `!insertmacro KMRINS32_AddAliasExCall`
!define KMRINS32_AddServerAliasEx `!insertmacro KMRINS32_AddServerAliasExCall`
!define un.KMRINS32_AddServerAliasEx `!insertmacro KMRINS32_AddServerAliasExCall`
!define KMRINS32_AddAlias `!insertmacro KMRINS32_AddAliasCall`
!define un.KMRINS32_AddAlias `!insertmacro KMRINS32_AddAliasCall`
!define KMRINS32_AddServerAlias `!insertmacro KMRINS32_AddServerAliasCall`
!define un.KMRINS32_AddServerAlias `!insertmacro KMRINS32_AddServerAliasCall`

; Takes the top of the stack away and leaves $0 as it was.
!macro _KMRINS32_Drop
    Exch $0
    Pop $0
!macroend

; ---------------------------------------------------------------------------
; What follows is the header's own. The bodies keep the caller's registers on
; the System plugin's private stack (System::Store) and hand results back on
; the NSIS stack.

; Stack in: value, then the most bytes it may take (on top). Stack out: empty
; when the library can be given the value whole, else why not.
!macro _KMRINS32_Check
    System::Store s
    Pop $1
    Pop $0
    !if ${NSIS_CHAR_SIZE} > 1
        ; WC_NO_BEST_FIT_CHARS: a letter that would only look alike counts as missing.
        System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w r0, i -1, p 0, i 0, p 0, *i .r3) i .r2'
        IntOp $2 $2 - 1
        System::Call 'msvcrt::wcschr(w r0, i 127) p .r4 ?c'
    !else
        StrLen $2 $0
        StrCpy $3 0
        System::Call 'msvcrt::strchr(m r0, i 127) p .r4 ?c'
    !endif
    ${If} $3 <> 0
        StrCpy $0 "holds a character that the ANSI code page cannot represent"
    ${ElseIf} $4 <> 0
        StrCpy $0 "holds the byte 0x7F"
    ${ElseIf} $2 > $1
        StrCpy $0 "is longer than $1 characters"
    ${Else}
        StrCpy $0 ""
    ${EndIf}
    Push $0
    System::Store l
!macroend

; Stack in: value, most bytes, what the value is, the message's lead (on
; top). Stack out: "" when the value passes, else "LEAD: WHAT WHY."; the error
; flag tells the same.
!macro _KMRINS32_CheckMessage
    System::Store s
    Pop $3
    Pop $2
    ${CallArtificialFunction} _KMRINS32_Check
    Pop $0
    ClearErrors
    ${If} $0 != ""
        StrCpy $0 "$3: $2 $0."
        SetErrors
    ${EndIf}
    Push $0
    System::Store l
!macroend

; Checks VALUE for argument ARGUMENT of CALL (its entry in the table above),
; unless an earlier value was refused; a refusal goes to $R9 as "WHAT WHY".
!macro _KMRINS32_CheckValue VALUE CALL ARGUMENT
    !searchparse "${_KMRINS32_${CALL}_${ARGUMENT}}" "" _KMRINS32_CHECK_WHAT "|" _KMRINS32_CHECK_MOST
    ${If} $R9 == ""
        Push `${VALUE}`
        Push ${_KMRINS32_CHECK_MOST}
        ${CallArtificialFunction} _KMRINS32_Check
        Pop $R8
        ${If} $R8 != ""
            StrCpy $R9 "${_KMRINS32_CHECK_WHAT} $R8"
        ${EndIf}
    ${EndIf}
    !undef _KMRINS32_CHECK_WHAT
    !undef _KMRINS32_CHECK_MOST
!macroend

; Sets the reason $R5 to WORD when it is still empty and the message $R9
; begins with LEAD (each of the library's messages begins with fixed text).
!macro _KMRINS32_ReasonIfLead LEAD WORD
    ${If} $R5 == ""
        StrLen $R7 "${LEAD}"
        StrCpy $R8 $R9 $R7
        ${If} $R8 == "${LEAD}"
            StrCpy $R5 ${WORD}
        ${EndIf}
    ${EndIf}
!macroend

; Value slot INDEX of the table at $R3 receives VALUE (already checked to fit).
!macro _KMRINS32_PutValue INDEX VALUE
    IntOp $R7 ${INDEX} * ${_KMRINS32_VALUE_STRIDE}
    IntOp $R7 $R7 + $R3
    StrCpy $R8 `${VALUE}`
    System::Call 'kernel32::lstrcpynA(p R7, m R8, i ${_KMRINS32_VALUE_STRIDE})'
!macroend

; Value slot INDEX of the table at $R3, as NSIS text, into VARIABLE.
!macro _KMRINS32_GetValue INDEX VARIABLE
    IntOp $R7 ${INDEX} * ${_KMRINS32_VALUE_STRIDE}
    IntOp $R7 $R7 + $R3
    System::Call '*$R7(&m${_KMRINS32_VALUE_STRIDE} .s)'
    Pop ${VARIABLE}
!macroend

; The argument string at $R4 receives VALUE, after a separator unless FIRST.
!macro _KMRINS32_PutArgument VALUE FIRST
    !if "${FIRST}" != "first"
        IntFmt $R8 "%c" 127
        System::Call 'kernel32::lstrcatA(p R4, m R8)'
    !endif
    StrCpy $R8 `${VALUE}`
    System::Call 'kernel32::lstrcatA(p R4, m R8)'
!macroend

; Tables for COUNT variables named %KMR1%.. in order (their values empty), a
; buffer for the argument string, and the call block: $R2 names, $R3 values,
; $R4 arguments, $R1 block.
!macro _KMRINS32_Tables COUNT LOG
    IntOp $R7 ${COUNT} * ${_KMRINS32_NAME_STRIDE}
    System::Alloc $R7
    Pop $R2
    IntOp $R7 ${COUNT} * ${_KMRINS32_VALUE_STRIDE}
    System::Alloc $R7
    Pop $R3
    System::Alloc ${_KMRINS32_ARGUMENTS_SIZE}
    Pop $R4
    StrCpy $R7 0
    ${DoWhile} $R7 < ${COUNT}
        IntOp $R8 $R7 * ${_KMRINS32_NAME_STRIDE}
        IntOp $R8 $R8 + $R2
        IntOp $R7 $R7 + 1
        System::Call '*$R8(&m${_KMRINS32_NAME_STRIDE} "%KMR$R7%")'
    ${Loop}
    StrCpy $R8 `${LOG}`
    ${If} $R8 == ""
        StrCpy $R8 0
    ${EndIf}
    System::Call '*(i 0, i 0, i 0, i ${_KMRINS32_NAME_STRIDE}, i ${_KMRINS32_VALUE_STRIDE}, i ${COUNT}, p R2, p R3, i 0, p R8, p R4) p .R1'
!macroend

; Loads the DLL and calls EXPORT with the block at $R1: $R6 its result, or
; $R9 why it could not be called.
!macro _KMRINS32_CallExport EXPORT
    StrCpy $R8 "${KMRINS32_DLL}"
    System::Call 'kernel32::LoadLibrary(t R8) p .R5'
    ${If} $R5 = 0
        StrCpy $R9 "could not load $R8"
    ${Else}
        System::Call 'kernel32::GetProcAddress(p R5, m "${EXPORT}") p .R6'
        ${If} $R6 = 0
            StrCpy $R9 "$R8 has no export ${EXPORT}"
        ${Else}
            System::Call '::$R6(p R1) i .R6'
        ${EndIf}
        System::Call 'kernel32::FreeLibrary(p R5)'
    ${EndIf}
!macroend

!macro _KMRINS32_FreeTables
    System::Free $R1
    System::Free $R2
    System::Free $R3
    System::Free $R4
!macroend

; Stack out: the six values, the first on top.
!macro _KMRINS32_Locate
    System::Store s
    StrCpy $R9 ""
    !insertmacro _KMRINS32_Tables 6 ""
    !insertmacro _KMRINS32_PutArgument "KMR1" first
    !insertmacro _KMRINS32_PutArgument "KMR2" ""
    !insertmacro _KMRINS32_PutArgument "KMR3" ""
    !insertmacro _KMRINS32_PutArgument "KMR4" ""
    !insertmacro _KMRINS32_PutArgument "KMR5" ""
    !insertmacro _KMRINS32_PutArgument "KMR6" ""
    !insertmacro _KMRINS32_CallExport f1
    StrCpy $0 5
    ${DoWhile} $0 >= 0
        !insertmacro _KMRINS32_GetValue $0 $1
        ${If} $R9 != ""
            StrCpy $1 ""
        ${EndIf}
        Push $1
        IntOp $0 $0 - 1
    ${Loop}
    !insertmacro _KMRINS32_FreeTables
    ClearErrors
    ${If} $R9 != ""
        SetErrors
    ${EndIf}
    System::Store l
!macroend

; Stack in: the eleven values of ${KMRINS32_InstallEx}. Stack out: the reason,
; the message, then the result on top.
!macro _KMRINS32_Install
    System::Store s
    Pop $R0
    Pop $9
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    StrCpy $R9 ""
    StrCpy $R5 ""
    !insertmacro _KMRINS32_CheckValue $0 Install CONFIG
    !insertmacro _KMRINS32_CheckValue $1 Install DIR
    !insertmacro _KMRINS32_CheckValue $2 Install FILE
    !insertmacro _KMRINS32_CheckValue $3 Install DRIVERS
    !insertmacro _KMRINS32_CheckValue $4 Install LIBDIR
    !insertmacro _KMRINS32_CheckValue $5 Install SAVE
    !insertmacro _KMRINS32_CheckValue $6 Install PASS
    !insertmacro _KMRINS32_CheckValue $7 Install NEWCONFIG
    !insertmacro _KMRINS32_CheckValue $8 Install LIBRARY
    ${If} $R9 != ""
        StrCpy $R9 "Could not install: $R9."
        StrCpy $R6 0
        StrCpy $R5 refused
    ${Else}
        ${If} $9 == "1"
            StrCpy $9 1
        ${Else}
            StrCpy $9 0
        ${EndIf}
        !insertmacro _KMRINS32_Tables 7 $R0
        !insertmacro _KMRINS32_PutValue 0 $0
        !insertmacro _KMRINS32_PutValue 1 $1
        !insertmacro _KMRINS32_PutValue 2 $2
        !insertmacro _KMRINS32_PutValue 3 $3
        !insertmacro _KMRINS32_PutValue 4 $4
        !insertmacro _KMRINS32_PutValue 5 $5
        !insertmacro _KMRINS32_PutArgument "KMR1" first
        !insertmacro _KMRINS32_PutArgument "KMR2" ""
        !insertmacro _KMRINS32_PutArgument "KMR3" ""
        !insertmacro _KMRINS32_PutArgument "KMR4" ""
        !insertmacro _KMRINS32_PutArgument "KMR5" ""
        !insertmacro _KMRINS32_PutArgument "KMR6" ""
        !insertmacro _KMRINS32_PutArgument $6 ""
        !insertmacro _KMRINS32_PutArgument "KMR7" ""
        !insertmacro _KMRINS32_PutArgument $7 ""
        !insertmacro _KMRINS32_PutArgument $8 ""
        !insertmacro _KMRINS32_PutArgument $9 ""
        !insertmacro _KMRINS32_CallExport f2
        ${If} $R9 == ""
            !insertmacro _KMRINS32_GetValue 6 $R9
            StrCpy $R5 ""
            ${If} $R6 <> 1
                !insertmacro _KMRINS32_ReasonIfLead "Could not load the library " load
                !insertmacro _KMRINS32_ReasonIfLead "Could not locate function within KMR installation library." operations
                !insertmacro _KMRINS32_ReasonIfLead "Could not merge KMR configuration file" merge
                !insertmacro _KMRINS32_ReasonIfLead "Could not fix KMR configuration file " fix
                !insertmacro _KMRINS32_ReasonIfLead "Could not install: argument " refused
                !insertmacro _KMRINS32_ReasonIfLead "Could not install KMR configuration file " path
                !insertmacro _KMRINS32_ReasonIfLead "Could not install: another installation of the engine is running." busy
                !insertmacro _KMRINS32_ReasonIfLead "The KMR installation library wrote past what it was given in " overrun
                ${If} $R5 == ""
                    StrCpy $R5 failed
                ${EndIf}
            ${EndIf}
        ${Else}
            StrCpy $R9 "Could not install: $R9."
            StrCpy $R6 0
            StrCpy $R5 dll
        ${EndIf}
        !insertmacro _KMRINS32_FreeTables
    ${EndIf}
    Push $R5
    Push $R9
    Push $R6
    ClearErrors
    ${If} $R6 <> 1
        SetErrors
    ${EndIf}
    System::Store l
!macroend

; Stack in: server (0 or 1), then the nine values of the alias calls. Stack
; out: the reason, the message, then the result on top.
!macro _KMRINS32_AddAlias
    System::Store s
    Pop $9
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    ; Only "keep existing" is the caller's to set; the call itself says plain or server.
    IntOp $1 $1 & ${KMRINS32_KEEP_EXISTING}
    StrCpy $R9 ""
    !insertmacro _KMRINS32_CheckValue $2 AddAlias LIBRARY
    !insertmacro _KMRINS32_CheckValue $3 AddAlias CONFIG
    !insertmacro _KMRINS32_CheckValue $4 AddAlias ALIAS
    !insertmacro _KMRINS32_CheckValue $5 AddAlias PATH
    !insertmacro _KMRINS32_CheckValue $6 AddAlias SAVE
    !insertmacro _KMRINS32_CheckValue $7 AddAlias PASS
    ${If} $0 = 1
        IntOp $1 $1 | 1
        !insertmacro _KMRINS32_CheckValue $8 AddServerAlias SERVER
    ${Else}
        !insertmacro _KMRINS32_CheckValue $8 AddAlias DRIVER
    ${EndIf}
    !insertmacro _KMRINS32_CheckValue $9 AddServerAlias USER
    StrCpy $R6 1
    StrCpy $R5 refused
    ${If} $R9 == ""
        !insertmacro _KMRINS32_Tables 1 ""
        !insertmacro _KMRINS32_PutValue 0 $6
        !insertmacro _KMRINS32_PutArgument $1 first
        !insertmacro _KMRINS32_PutArgument $2 ""
        !insertmacro _KMRINS32_PutArgument $3 ""
        !insertmacro _KMRINS32_PutArgument $4 ""
        !insertmacro _KMRINS32_PutArgument $5 ""
        !insertmacro _KMRINS32_PutArgument "KMR1" ""
        !insertmacro _KMRINS32_PutArgument $7 ""
        !insertmacro _KMRINS32_PutArgument $8 ""
        !insertmacro _KMRINS32_PutArgument $9 ""
        !insertmacro _KMRINS32_CallExport f3
        !insertmacro _KMRINS32_FreeTables
        ${If} $R9 != ""
            StrCpy $R6 1
            StrCpy $R5 dll
        ${ElseIf} $R6 <> 0
            StrCpy $R9 "the library refused it"
            StrCpy $R5 alias
        ${Else}
            StrCpy $R5 ""
        ${EndIf}
    ${EndIf}
    ${If} $R9 != ""
        StrCpy $R9 "Could not add the alias $4: $R9."
    ${EndIf}
    Push $R5
    Push $R9
    Push $R6
    ClearErrors
    ${If} $R6 <> 0
        SetErrors
    ${EndIf}
    System::Store l
!macroend

!endif
