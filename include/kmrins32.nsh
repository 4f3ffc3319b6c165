; kmrins32.nsh: KMRINS32.DLL's three exports for NSIS setups (Unicode and ANSI).
;
; Usage (docs/nsis.md has the whole story):
;
;   !include kmrins32.nsh
;
;   Function .onInit
;     ${KMRINS32_Extract} "KMRINS32.DLL"     ; into $PLUGINSDIR, where the calls load it
;     ${KMRINS32_Locate} $Old $Dir $File $Drivers $LibDir $Save
;       ; f1 runs with the system folder current, never the setup's start folder
;   FunctionEnd
;
;   ${KMRINS32_CheckWritable} $INSTDIR $0 $1
;       ; elevated: $1 "writable" when others than administrators may change
;       ; the folder (or a folder above it), $0 who may change what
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
; separator), in a Unicode setup holding a character that the ANSI code page
; cannot represent exactly, or, for an alias path, a character that the OEM
; code page cannot represent exactly - is refused before any call: the result
; tells a failure, the message says which value and why, and the reason is
; "refused". Nothing is cut or replaced. ${KMRINS32_Check} asks the same
; question of one value ahead of time. When KMRINS32_LOG names a file, each
; refusal (of a call or of ${KMRINS32_Check}) appends one marked line to that
; decision log, as the library writes its own; unset, nothing is read but the
; variable, and only when a value is refused.
;
;   ${KMRINS32_LogRefusal} WHAT VALUE RULE
;       ; the same line for a refusal of the setup's own: "WHAT "VALUE" RULE"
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
;   writable    ${KMRINS32_CheckWritable}: others than the system and administrators may change the path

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
; The setup's current folder while locate runs, in UTF-16: the longest path
; that Windows takes and its terminator.
!define _KMRINS32_FOLDER_CHARS 32768
!define /math _KMRINS32_FOLDER_BYTES ${_KMRINS32_FOLDER_CHARS} * 2

; The most characters of each argument that reach the library whole, from
; the library's own table of its arguments (kmrins32_args.h), and the reason
; word of each of f2's messages. The file is made when the library is built
; and ships beside this one; an include folder of the setup's finds it too.
!if /FileExists "${__FILEDIR__}\kmrins32_args.nsh"
    !include "${__FILEDIR__}\kmrins32_args.nsh"
!else
    !include /NONFATAL kmrins32_args.nsh
!endif
!ifndef _KMRINS32_ARGS_NSH
    !error "kmrins32.nsh needs kmrins32_args.nsh beside it (the kit's include folder holds both)"
!endif

; What each argument of a call is called in a message, and the most
; characters that reach the library whole. The calls and ${KMRINS32_Check}
; both read these, so that a check says what the call would.
!define _KMRINS32_Install_CONFIG      "the existing configuration file|${_KMRINS32_f2_CONFIG_MOST}"
!define _KMRINS32_Install_DIR         "the target directory|${_KMRINS32_f2_DIR_MOST}"
!define _KMRINS32_Install_FILE        "the target file name|${_KMRINS32_f2_FILE_MOST}"
!define _KMRINS32_Install_DRIVERS     "the language-driver directory|${_KMRINS32_f2_DRIVERS_MOST}"
!define _KMRINS32_Install_LIBDIR      "the library directory|${_KMRINS32_f2_LIBDIR_MOST}"
!define _KMRINS32_Install_SAVE        "the save mode|${_KMRINS32_f2_SAVE_MOST}"
!define _KMRINS32_Install_PASS        "the pass-through text|${_KMRINS32_f2_PASS_MOST}"
!define _KMRINS32_Install_NEWCONFIG   "the new configuration file|${_KMRINS32_f2_NEWCONFIG_MOST}"
!define _KMRINS32_Install_LIBRARY     "the installation library path|${_KMRINS32_f2_LIBRARY_MOST}"
!define _KMRINS32_AddAlias_LIBRARY    "the installation library path|${_KMRINS32_f3_LIBRARY_MOST}"
!define _KMRINS32_AddAlias_CONFIG     "the configuration file|${_KMRINS32_f3_CONFIG_MOST}"
!define _KMRINS32_AddAlias_ALIAS      "the alias name|${_KMRINS32_f3_ALIAS_MOST}"
!define _KMRINS32_AddAlias_PATH       "the alias path|${_KMRINS32_f3_PATH_MOST}"
!define _KMRINS32_AddAlias_SAVE       "the save mode|${_KMRINS32_f3_SAVE_MOST}"
!define _KMRINS32_AddAlias_PASS       "the pass-through text|${_KMRINS32_f3_PASS_MOST}"
!define _KMRINS32_AddAlias_DRIVER     "the driver type|${_KMRINS32_f3_DRIVER_OR_SERVER_MOST}"
!define _KMRINS32_AddServerAlias_LIBRARY "${_KMRINS32_AddAlias_LIBRARY}"
!define _KMRINS32_AddServerAlias_CONFIG  "${_KMRINS32_AddAlias_CONFIG}"
!define _KMRINS32_AddServerAlias_ALIAS   "${_KMRINS32_AddAlias_ALIAS}"
!define _KMRINS32_AddServerAlias_PATH    "${_KMRINS32_AddAlias_PATH}"
!define _KMRINS32_AddServerAlias_SAVE    "${_KMRINS32_AddAlias_SAVE}"
!define _KMRINS32_AddServerAlias_PASS    "${_KMRINS32_AddAlias_PASS}"
!define _KMRINS32_AddServerAlias_SERVER  "the server name|${_KMRINS32_f3_DRIVER_OR_SERVER_MOST}"
!define _KMRINS32_AddServerAlias_USER    "the user name|${_KMRINS32_f3_USER_MOST}"
; The library hands the alias path to the installation library in the OEM
; code page: a letter that it lacks would name another folder.
!define _KMRINS32_AddAlias_PATH_OEM
!define _KMRINS32_AddServerAlias_PATH_OEM
; How the decision log names each call that the header refuses to make.
!define _KMRINS32_Install_CALLED        "the install call (f2)"
!define _KMRINS32_AddAlias_CALLED       "the add-alias call (f3)"
!define _KMRINS32_AddServerAlias_CALLED "the add-server-alias call (f3)"

; The decision log as the library writes it: a line of at most 2047 bytes
; before its CR LF (a longer one ends with the shortening mark), and a
; KMRINS32_LOG of at most 259 characters.
!define _KMRINS32_LOG_LINE 2047
!define _KMRINS32_LOG_SHORTENED "... (shortened)"
!define /math _KMRINS32_LOG_ROOM ${_KMRINS32_LOG_LINE} - 15    ; room left for the mark's 15 bytes
!define /math _KMRINS32_LOG_RECORD_SIZE ${_KMRINS32_LOG_LINE} + 3  ; and the terminator, or CR LF
!define _KMRINS32_LOG_PATH_SIZE 260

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
    !ifdef _KMRINS32_${CALL}_${ARGUMENT}_OEM
        Push 1
    !else
        Push 0
    !endif
    Push "${_KMRINS32_CHECK_WHAT}"
    !if "${CALL}" == "Install"
        Push "Could not install"
        Push "KMRINS32_Check ${CALL} ${ARGUMENT}: ${_KMRINS32_CHECK_WHAT}"
        Push ", so ${_KMRINS32_${CALL}_CALLED} would refuse it"
    !else
        Push `Could not add the alias ${ALIAS}`
        Push `KMRINS32_Check ${CALL} ${ARGUMENT} of the alias ${ALIAS}: ${_KMRINS32_CHECK_WHAT}`
        Push ", so ${_KMRINS32_${CALL}_CALLED} would refuse it"
    !endif
    !undef _KMRINS32_CHECK_WHAT
    !undef _KMRINS32_CHECK_MOST
    ${CallArtificialFunction} _KMRINS32_CheckMessage
    Pop ${MESSAGE}
!macroend
!define KMRINS32_Check `!insertmacro KMRINS32_CheckCall`
!define un.KMRINS32_Check `!insertmacro KMRINS32_CheckCall`

; ${KMRINS32_CheckWritable} PATH MESSAGE REASON
; In a setup that runs as an administrator, whether others than the system and
; administrators may change PATH (a file or folder; while it does not exist,
; the first existing folder above it), the folder that holds it, or move away
; a folder above it, up to the root. REASON receives "" when PATH may be used,
; else "writable" (also when its security cannot be read); MESSAGE says who
; may change what, or why nothing was checked (the setup is not elevated, or
; runs under Wine), or is empty. The error flag is set when it is refused.
; It calls the plugin KMRCHECK.DLL, which the kit holds in plugins\x86-unicode
; and plugins\x86-ansi beside its include folder; those are added below when
; they are there, and makensis puts the plugin into the setup.
!if /FileExists "${__FILEDIR__}\..\plugins\x86-unicode\KMRCHECK.DLL"
    !addplugindir /x86-unicode "${__FILEDIR__}\..\plugins\x86-unicode"
!endif
!if /FileExists "${__FILEDIR__}\..\plugins\x86-ansi\KMRCHECK.DLL"
    !addplugindir /x86-ansi "${__FILEDIR__}\..\plugins\x86-ansi"
!endif
!macro KMRINS32_CheckWritableCall PATH MESSAGE REASON
    Push `${PATH}`
    KMRCHECK::Path
    Pop ${REASON}
    Pop ${MESSAGE}
    ClearErrors
    StrCmp ${REASON} "" +2
        SetErrors
!macroend
!define KMRINS32_CheckWritable `!insertmacro KMRINS32_CheckWritableCall`
!define un.KMRINS32_CheckWritable `!insertmacro KMRINS32_CheckWritableCall`

; ${KMRINS32_LogRefusal} WHAT VALUE RULE
; One marked line in the decision log (when KMRINS32_LOG names a file) for a
; value that the setup itself refuses: "WHAT "VALUE" RULE", after the fields
; of a call's first line. Nothing else is done; the registers are kept.
!macro KMRINS32_LogRefusalCall WHAT VALUE RULE
    Push `${WHAT}`
    Push `${VALUE}`
    Push `${RULE}`
    Push ""
    Push ""
    ${CallArtificialFunction} _KMRINS32_NoteRefusal
!macroend
!define KMRINS32_LogRefusal `!insertmacro KMRINS32_LogRefusalCall`
!define un.KMRINS32_LogRefusal `!insertmacro KMRINS32_LogRefusalCall`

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

; Stack in: value, the most bytes it may take, then 1 when it is an alias
; path that must also hold in the OEM code page (on top). Stack out: why the
; library cannot be given the value whole on top ("" when it can), and below
; it what the decision log adds about it: "" or the length the value has, or
; "cp0" or "cp1" for the first character that the ANSI or the OEM code page
; lacks (found only when the line is written).
!macro _KMRINS32_Check
    System::Store s
    Pop $5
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
    ; The library widens the ANSI text and narrows it to the OEM code page
    ; without best fit; UTF-8 and GB 18030 hold every character. (An ANSI
    ; setup's text is widened by the System plugin from the ANSI code page.)
    StrCpy $6 0
    ${If} $5 = 1
    ${AndIf} $3 = 0
        System::Call 'kernel32::GetOEMCP() i .r7'
        ${If} $7 <> 65001
        ${AndIf} $7 <> 54936
            System::Call 'kernel32::WideCharToMultiByte(i 1, i 0x400, w r0, i -1, p 0, i 0, p 0, *i r6r6) i .r7'
            ${If} $7 = 0
                StrCpy $6 1
            ${EndIf}
        ${EndIf}
    ${EndIf}
    StrCpy $7 ""
    ${If} $3 <> 0
        StrCpy $0 "holds a character that the ANSI code page cannot represent"
        StrCpy $7 cp0
    ${ElseIf} $4 <> 0
        StrCpy $0 "holds the byte 0x7F"
    ${ElseIf} $2 > $1
        StrCpy $0 "is longer than $1 characters"
        StrCpy $7 $2
    ${ElseIf} $6 <> 0
        StrCpy $0 "holds a character that the OEM code page cannot represent"
        StrCpy $7 cp1
    ${Else}
        StrCpy $0 ""
    ${EndIf}
    Push $7
    Push $0
    System::Store l
!macroend

; Stack in: value, most bytes, OEM flag, what the value is, the message's
; lead, the decision log's words before the value and after the rule (on
; top). Stack out: "" when the value passes, else "LEAD: WHAT WHY."; the
; error flag tells the same. A refusal is noted in the decision log.
!macro _KMRINS32_CheckMessage
    System::Store s
    Pop $6
    Pop $5
    Pop $3
    Pop $2
    Pop $9
    Pop $8
    Pop $7
    Push $7
    Push $8
    Push $9
    ${CallArtificialFunction} _KMRINS32_Check
    Pop $0
    Pop $4
    ${If} $0 != ""
        Push $5
        Push $7
        Push $0
        Push $4
        Push $6
        ${CallArtificialFunction} _KMRINS32_NoteRefusal
        StrCpy $0 "$3: $2 $0."
    ${EndIf}
    ClearErrors
    ${If} $0 != ""
        SetErrors
    ${EndIf}
    Push $0
    System::Store l
!macroend

; Checks VALUE for argument ARGUMENT of CALL (its entry in the table above),
; unless an earlier value was refused; a refusal goes to $R9 as "WHAT WHY",
; and to the decision log after the words in $R4 (which call is not made).
!macro _KMRINS32_CheckValue VALUE CALL ARGUMENT
    !searchparse "${_KMRINS32_${CALL}_${ARGUMENT}}" "" _KMRINS32_CHECK_WHAT "|" _KMRINS32_CHECK_MOST
    ${If} $R9 == ""
        Push `${VALUE}`
        Push ${_KMRINS32_CHECK_MOST}
        !ifdef _KMRINS32_${CALL}_${ARGUMENT}_OEM
            Push 1
        !else
            Push 0
        !endif
        ${CallArtificialFunction} _KMRINS32_Check
        Pop $R8
        Pop $R7
        ${If} $R8 != ""
            StrCpy $R9 "${_KMRINS32_CHECK_WHAT} $R8"
            Push "$R4: ${_KMRINS32_CHECK_WHAT} (${ARGUMENT})"
            Push `${VALUE}`
            Push $R8
            Push $R7
            Push ""
            ${CallArtificialFunction} _KMRINS32_NoteRefusal
        ${EndIf}
    ${EndIf}
    !undef _KMRINS32_CHECK_WHAT
    !undef _KMRINS32_CHECK_MOST
!macroend

; Stack in: a text, then a code page (0 ANSI, 1 OEM; on top). Stack out: the
; first character that the code page cannot represent exactly, as
; "U+XXXX at character N", or "".
!macro _KMRINS32_FirstLacking
    System::Store s
    Pop $1
    Pop $0
    StrLen $2 $0
    StrCpy $3 0
    StrCpy $9 ""
    ${DoWhile} $3 < $2
        StrCpy $4 $0 1 $3
        StrCpy $5 0
        System::Call 'kernel32::WideCharToMultiByte(i r1, i 0x400, w r4, i 1, p 0, i 0, p 0, *i r5r5) i .r6'
        IntOp $3 $3 + 1
        ${If} $5 <> 0
        ${OrIf} $6 = 0
            ; The character's code, from a wide copy of it.
            System::Call '*(&w2 r4) p .r7'
            System::Call '*$7(&i2 .r8)'
            System::Free $7
            IntOp $8 $8 & 0xFFFF
            IntFmt $8 "U+%04X" $8
            StrCpy $9 "$8 at character $3"
            ${ExitDo}
        ${EndIf}
    ${Loop}
    Push $9
    System::Store l
!macroend

; Appends the text in $8 to the record at $R2 (its length $R3), as the
; library escapes its words: a byte below 0x20, 0x7F and "%" as %HH; in a
; Unicode setup a character that the ANSI code page lacks as <U+XXXX>. $R4
; keeps the length up to the last whole piece that leaves room for the
; shortening mark; $R9 becomes 1 when a piece does not fit. Uses $0-$7.
!macro _KMRINS32_AppendEscaped
    StrLen $7 $8
    ${If} $7 > 0
        System::Call '*(&t${NSIS_MAX_STRLEN} r8) p .r6'
        StrCpy $5 $6
        ${DoWhile} $7 > 0
            System::Call '*$5(&i${NSIS_CHAR_SIZE} .r4)'
            !if ${NSIS_CHAR_SIZE} > 1
                IntOp $4 $4 & 0xFFFF
            !else
                IntOp $4 $4 & 0xFF
            !endif
            IntOp $2 $R2 + $R3
            IntOp $3 ${_KMRINS32_LOG_LINE} - $R3
            StrCpy $0 0
            StrCpy $1 ""
            ${If} $4 < 0x20
            ${OrIf} $4 = 0x7F
            ${OrIf} $4 = 0x25
                IntFmt $1 "%%%02X" $4
            !if ${NSIS_CHAR_SIZE} > 1
            ${ElseIf} $4 >= 0x80
                ${If} $3 > 0
                    StrCpy $1 0
                    System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, p r5, i 1, p r2, i r3, p 0, *i r1r1) i .r0'
                    ${If} $1 <> 0
                        IntFmt $1 "<U+%04X>" $4
                        StrCpy $0 0
                    ${ElseIf} $0 = 0
                        StrCpy $R9 1
                        ${ExitDo}
                    ${Else}
                        StrCpy $1 ""
                    ${EndIf}
                ${Else}
                    StrCpy $R9 1
                    ${ExitDo}
                ${EndIf}
            !endif
            ${Else}
                ${If} $3 < 1
                    StrCpy $R9 1
                    ${ExitDo}
                ${EndIf}
                System::Call '*$2(&i1 r4)'
                StrCpy $0 1
            ${EndIf}
            ${If} $1 != ""
                StrLen $0 $1
                ${If} $0 > $3
                    StrCpy $R9 1
                    ${ExitDo}
                ${EndIf}
                IntOp $3 $0 + 1
                System::Call 'kernel32::lstrcpynA(p r2, m r1, i r3)'
            ${EndIf}
            IntOp $R3 $R3 + $0
            ${If} $R3 <= ${_KMRINS32_LOG_ROOM}
                StrCpy $R4 $R3
            ${EndIf}
            IntOp $5 $5 + ${NSIS_CHAR_SIZE}
            IntOp $7 $7 - 1
        ${Loop}
        System::Free $6
    ${EndIf}
!macroend

; Stack in: the words before the value, the value, the rule it breaks, what
; to add about it (as _KMRINS32_Check gives it), the words after (on top).
; When KMRINS32_LOG names a file, appends one marked line to it as the
; library does: "[pid:tid] !! ", the fields of a call's first line, the
; words, CR LF, in one write under the file's own lock. Unset or empty,
; nothing else is done. Stack out: nothing.
!macro _KMRINS32_NoteRefusal
    System::Store s
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R1
    System::Alloc ${_KMRINS32_LOG_PATH_SIZE}
    Pop $R0
    System::Call 'kernel32::GetEnvironmentVariableA(m "KMRINS32_LOG", p R0, i ${_KMRINS32_LOG_PATH_SIZE}) i .r0'
    ${If} $0 >= ${_KMRINS32_LOG_PATH_SIZE}
        StrCpy $1 "kmrins32.nsh: KMRINS32_LOG names a path of 260 characters or more, which is not opened; a refused value is not logged$\n"
        System::Call 'kernel32::OutputDebugStringA(m r1)'
    ${ElseIf} $0 > 0
        ; What the rule adds: the length, or the first character lacking.
        ${If} $R7 == cp0
        ${OrIf} $R7 == cp1
            StrCpy $1 $R7 1 2
            Push $R5
            Push $1
            ${CallArtificialFunction} _KMRINS32_FirstLacking
            Pop $R7
        ${ElseIf} $R7 != ""
            StrCpy $R7 "it has $R7"
        ${EndIf}
        ${If} $R7 != ""
            StrCpy $R6 "$R6 ($R7)"
        ${EndIf}

        ; The fields of a call's first line.
        System::Call 'kernel32::GetSystemTimeAsFileTime(*l .r0)'
        System::Call 'kernel32::FileTimeToLocalFileTime(*l r0, *l .r1) i .r2'
        System::Alloc 16
        Pop $3
        ${If} $2 <> 0
            System::Call 'kernel32::FileTimeToSystemTime(*l r1, p r3) i .r2'
        ${EndIf}
        ${If} $2 <> 0
            System::Call '*$3(&i2 .r4, &i2 .r5, &i2 .R9, &i2 .r6, &i2 .r7, &i2 .r8, &i2 .r9, &i2 .r2)'
            IntFmt $4 "%04d" $4
            IntFmt $5 "%02d" $5
            IntFmt $6 "%02d" $6
            IntFmt $7 "%02d" $7
            IntFmt $8 "%02d" $8
            IntFmt $9 "%02d" $9
            IntFmt $2 "%03d" $2
            StrCpy $4 "$4-$5-$6 $7:$8:$9.$2"
            ; The offset from UTC in minutes, rounded, from the same reading.
            System::Int64Op $1 - $0
            Pop $0
            System::Int64Op $0 < 0
            Pop $1
            ${If} $1 = 1
                System::Int64Op $0 - 300000000
            ${Else}
                System::Int64Op $0 + 300000000
            ${EndIf}
            Pop $0
            System::Int64Op $0 / 600000000
            Pop $0
        ${Else}
            StrCpy $4 unknown
            StrCpy $0 0
        ${EndIf}
        System::Free $3
        StrCpy $5 +
        ${If} $0 < 0
            StrCpy $5 -
            IntOp $0 0 - $0
        ${EndIf}
        IntOp $1 $0 / 60
        IntOp $0 $0 % 60
        IntFmt $0 "%02d" $0
        StrCpy $4 "$4 UTC$5$1:$0"
        ClearErrors
        GetDLLVersion "${KMRINS32_DLL}" $0 $1
        ${If} ${Errors}
            StrCpy $5 "(version unknown)"
        ${Else}
            IntOp $2 $0 >> 16
            IntOp $2 $2 & 0xFFFF
            IntOp $0 $0 & 0xFFFF
            IntOp $3 $1 >> 16
            IntOp $3 $3 & 0xFFFF
            IntOp $1 $1 & 0xFFFF
            StrCpy $5 "$2.$0.$3.$1"
        ${EndIf}
        StrCpy $6 "unknown (IsWow64Process is missing)"
        System::Call 'kernel32::GetModuleHandle(t "kernel32.dll") p .r0'
        System::Call 'kernel32::GetProcAddress(p r0, m "IsWow64Process") p .r1'
        ${If} $1 P<> 0
            System::Call 'kernel32::GetCurrentProcess() p .r0'
            StrCpy $2 0
            System::Call '::$1(p r0, *i r2r2) i .r3'
            ${If} $3 <> 0
                StrCpy $6 no
                ${If} $2 <> 0
                    StrCpy $6 yes
                ${EndIf}
            ${EndIf}
        ${EndIf}
        System::Call 'kernel32::GetACP() i .r7'
        System::Call 'kernel32::GetOEMCP() i .r8'
        System::Call 'kernel32::GetCurrentProcessId() i .r0'
        System::Call 'kernel32::GetCurrentThreadId() i .r1'
        !if ${NSIS_CHAR_SIZE} > 1
            StrCpy $2 "a Unicode NSIS setup"
        !else
            StrCpy $2 "an ANSI NSIS setup"
        !endif
        StrCpy $3 "[$0:$1] !! kmrins32.nsh refused a value at $4; library $5 $\""
        StrCpy $9 "$\"; host $\""
        StrCpy $6 "$\" ($2); WoW64 $6; ANSI code page $7, OEM code page $8; "
        ; The pieces of the line, the first on top.
        Push $R8
        Push $R6
        Push "$\" "
        Push $R5
        Push " $\""
        Push $R1
        Push $6
        Push $EXEPATH
        Push $9
        Push "${KMRINS32_DLL}"
        Push $3

        ; Room for the longest line, the shortening mark's terminator and CR LF.
        System::Alloc ${_KMRINS32_LOG_RECORD_SIZE}
        Pop $R2
        StrCpy $R3 0
        StrCpy $R4 0
        StrCpy $R9 0
        StrCpy $9 11
        ${DoWhile} $9 > 0
            Pop $8
            IntOp $9 $9 - 1
            ${If} $R9 = 0
                !insertmacro _KMRINS32_AppendEscaped
            ${EndIf}
        ${Loop}
        ${If} $R9 <> 0
            StrCpy $R3 $R4
            IntOp $2 $R2 + $R3
            System::Call 'kernel32::lstrcpynA(p r2, m "${_KMRINS32_LOG_SHORTENED}", i 16)'
            StrLen $0 "${_KMRINS32_LOG_SHORTENED}"
            IntOp $R3 $R3 + $0
        ${EndIf}
        IntOp $2 $R2 + $R3
        System::Call '*$2(&i1 13, &i1 10)'
        IntOp $R3 $R3 + 2

        ; Opened as the library opens it: appending, shared with every reader and writer.
        System::Call 'kernel32::CreateFileA(p R0, i 4, i 7, p 0, i 4, i 0x80, p 0) p .R1 ?e'
        Pop $1
        ${If} $R1 P= -1
            System::Call '*$R0(&m${_KMRINS32_LOG_PATH_SIZE} .r2)'
            StrCpy $1 "kmrins32.nsh: the decision log $\"$2$\" named by KMRINS32_LOG cannot be opened (error $1); a refused value is not logged$\n"
            System::Call 'kernel32::OutputDebugStringA(m r1)'
        ${Else}
            ; The file's lock: "KMRINS32 decision log " and the FNV-1a hash of
            ; its full path with a-z in capitals, as the library names it.
            System::Alloc ${_KMRINS32_LOG_PATH_SIZE}
            Pop $6
            System::Call 'kernel32::GetFullPathNameA(p R0, i ${_KMRINS32_LOG_PATH_SIZE}, p r6, p 0) i .r0'
            StrCpy $3 $R0
            ${If} $0 > 0
            ${AndIf} $0 < ${_KMRINS32_LOG_PATH_SIZE}
                StrCpy $3 $6
            ${EndIf}
            StrCpy $4 0x811C9DC5
            ${Do}
                System::Call '*$3(&i1 .r5)'
                IntOp $5 $5 & 0xFF
                ${If} $5 = 0
                    ${ExitDo}
                ${EndIf}
                ${If} $5 >= 0x61
                ${AndIf} $5 <= 0x7A
                    IntOp $5 $5 - 0x20
                ${EndIf}
                IntOp $4 $4 ^ $5
                IntOp $4 $4 * 16777619
                IntOp $3 $3 + 1
            ${Loop}
            System::Free $6
            IntFmt $4 "KMRINS32 decision log %08X" $4
            System::Call 'kernel32::CreateMutexA(p 0, i 0, m r4) p .r6'
            StrCpy $7 -1
            ${If} $6 P<> 0
                ; A lock not had within two seconds is passed over, as the library does.
                System::Call 'kernel32::WaitForSingleObject(p r6, i 2000) i .r7'
            ${EndIf}
            StrCpy $8 0
            System::Call 'kernel32::WriteFile(p R1, p R2, i R3, *i r8r8, p 0) i .r9 ?e'
            Pop $1
            ${If} $7 = 0
            ${OrIf} $7 = 0x80
                System::Call 'kernel32::ReleaseMutex(p r6)'
            ${EndIf}
            ${If} $6 P<> 0
                System::Call 'kernel32::CloseHandle(p r6)'
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p R1)'
            ${If} $9 = 0
            ${OrIf} $8 <> $R3
                ${If} $9 <> 0
                    StrCpy $1 29
                ${EndIf}
                System::Call '*$R0(&m${_KMRINS32_LOG_PATH_SIZE} .r2)'
                StrCpy $1 "kmrins32.nsh: the decision log $\"$2$\" could not be written (error $1); a refused value is not logged$\n"
                System::Call 'kernel32::OutputDebugStringA(m r1)'
            ${EndIf}
        ${EndIf}
        System::Free $R2
    ${EndIf}
    System::Free $R0
    System::Store l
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
; f1 searches the current folder too: the setup's, which is where it was
; started from (a download folder that anyone may put a file into). So f1
; runs with the system folder current, and the setup's folder is put back
; afterwards (held whole in a buffer of the longest path Windows has). When
; either folder cannot be had, f1 is not called: the call fails.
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
    System::Alloc ${_KMRINS32_FOLDER_BYTES}
    Pop $R0
    System::Call 'kernel32::GetCurrentDirectoryW(i ${_KMRINS32_FOLDER_CHARS}, p R0) i .R7'
    ${If} $R7 = 0
    ${OrIf} $R7 >= ${_KMRINS32_FOLDER_CHARS}
        StrCpy $R9 "could not read the setup's current folder, so f1 is not called"
    ${Else}
        System::Call 'kernel32::SetCurrentDirectory(t "$SYSDIR") i .R7'
        ${If} $R7 = 0
            StrCpy $R9 "could not make the system folder $SYSDIR current, so f1 is not called"
        ${Else}
            !insertmacro _KMRINS32_CallExport f1
            System::Call 'kernel32::SetCurrentDirectoryW(p R0)'
        ${EndIf}
    ${EndIf}
    System::Free $R0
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
    StrCpy $R4 "${_KMRINS32_Install_CALLED} is not made"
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
                !insertmacro _KMRINS32_InstallReason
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
    ${If} $0 = 1
        StrCpy $R4 "${_KMRINS32_AddServerAlias_CALLED} of the alias $4 is not made"
    ${Else}
        StrCpy $R4 "${_KMRINS32_AddAlias_CALLED} of the alias $4 is not made"
    ${EndIf}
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

; ---------------------------------------------------------------------------
; The engine's shared files. Many products install the same engine files into
; the engine's one folder; each counts itself in, per file, in the machine's
; shared-file counts (HKLM\${KMRINS32_SHARED_DLLS}, one DWORD named by the
; file's full path, in the registry's 32-bit view), the counts that Windows
; Installer keeps for the same files. An uninstaller counts itself out and
; removes a file only when no count is left.
;
;   ${KMRINS32_SharedFileAdd} PATH
;       ; once per product, after the file is copied: its count goes up by one
;   ${un.KMRINS32_SharedFileRemove} PATH LEFT
;       ; its count goes down by one; at zero the count and the file go.
;       ; LEFT: the count that stays, 0 when the file was removed (or will be,
;       ; at the next restart, when it is in use), "" when PATH has no count:
;       ; then nothing is removed, since who else uses the file is not known.
; Both keep the registers (but LEFT) and the stack.

!define KMRINS32_SHARED_DLLS "Software\Microsoft\Windows\CurrentVersion\SharedDLLs"

!macro KMRINS32_SharedFileAddCall PATH
    Push $0
    ReadRegDWORD $0 HKLM "${KMRINS32_SHARED_DLLS}" `${PATH}`
    IntOp $0 $0 + 1                        ; no count yet reads "", so 1
    WriteRegDWORD HKLM "${KMRINS32_SHARED_DLLS}" `${PATH}` $0
    Pop $0
!macroend
!define KMRINS32_SharedFileAdd `!insertmacro KMRINS32_SharedFileAddCall`
!define un.KMRINS32_SharedFileAdd `!insertmacro KMRINS32_SharedFileAddCall`

!macro KMRINS32_SharedFileRemoveCall PATH LEFT
    Push $0
    ClearErrors
    ReadRegDWORD $0 HKLM "${KMRINS32_SHARED_DLLS}" `${PATH}`
    ${If} ${Errors}
        StrCpy $0 ""
    ${Else}
        IntOp $0 $0 - 1
        ${If} $0 > 0
            WriteRegDWORD HKLM "${KMRINS32_SHARED_DLLS}" `${PATH}` $0
        ${Else}
            StrCpy $0 0
            DeleteRegValue HKLM "${KMRINS32_SHARED_DLLS}" `${PATH}`
            Delete /REBOOTOK `${PATH}`
        ${EndIf}
    ${EndIf}
    Exch $0
    Pop ${LEFT}
!macroend
!define KMRINS32_SharedFileRemove `!insertmacro KMRINS32_SharedFileRemoveCall`
!define un.KMRINS32_SharedFileRemove `!insertmacro KMRINS32_SharedFileRemoveCall`

!endif
