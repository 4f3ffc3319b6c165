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
;   ${KMRINS32_Install} $Old $Dir $File $Drivers $LibDir $Save "PASS" "NEW.CFG" "LIBRARY.DLL" 0 $Log $0 $1
;       ; $0: 1 installed, 0 failed; $1: the engine's message (or this header's)
;   ${KMRINS32_AddAlias} 0 "LIBRARY.DLL" "CONFIG.CFG" "NAME" "PATH" $Save "PASS" "DRIVER" $0 $1
;   ${KMRINS32_AddServerAlias} 0 "LIBRARY.DLL" "CONFIG.CFG" "NAME" "PATH" $Save "PASS" "SERVER" "USER" $0 $1
;       ; $0: 0 added or updated, 1 failed; $1: why it failed, empty on success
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
; a failure and the message says which value and why. Nothing is cut or
; replaced.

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

; Copies the DLL into $PLUGINSDIR at run time (SOURCE is read when the setup is built).
!macro KMRINS32_Extract SOURCE
    InitPluginsDir
    File "/oname=${KMRINS32_DLL}" "${SOURCE}"
!macroend
!define KMRINS32_Extract `!insertmacro KMRINS32_Extract`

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

!macro KMRINS32_InstallCall CONFIG DIR FILE DRIVERS LIBDIR SAVE PASS NEWCONFIG LIBRARY PRESERVE LOG RESULT MESSAGE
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
    Pop ${RESULT}
    Pop ${MESSAGE}
!macroend
!define KMRINS32_Install `!insertmacro KMRINS32_InstallCall`
!define un.KMRINS32_Install `!insertmacro KMRINS32_InstallCall`

!macro KMRINS32_AliasCall SERVER FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS DRIVER_OR_SERVER USER RESULT MESSAGE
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
    Pop ${RESULT}
    Pop ${MESSAGE}
!macroend
!macro KMRINS32_AddAliasCall FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS DRIVER RESULT MESSAGE
    !insertmacro KMRINS32_AliasCall 0 `${FLAGS}` `${LIBRARY}` `${CONFIG}` `${ALIAS}` `${PATH}` `${SAVE}` `${PASS}` `${DRIVER}` "" ${RESULT} ${MESSAGE}
!macroend
!macro KMRINS32_AddServerAliasCall FLAGS LIBRARY CONFIG ALIAS PATH SAVE PASS SERVER USER RESULT MESSAGE
    !insertmacro KMRINS32_AliasCall 1 `${FLAGS}` `${LIBRARY}` `${CONFIG}` `${ALIAS}` `${PATH}` `${SAVE}` `${PASS}` `${SERVER}` `${USER}` ${RESULT} ${MESSAGE}
!macroend
!define KMRINS32_AddAlias `!insertmacro KMRINS32_AddAliasCall`
!define un.KMRINS32_AddAlias `!insertmacro KMRINS32_AddAliasCall`
!define KMRINS32_AddServerAlias `!insertmacro KMRINS32_AddServerAliasCall`
!define un.KMRINS32_AddServerAlias `!insertmacro KMRINS32_AddServerAliasCall`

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

; Checks one value unless an earlier one was refused; a refusal goes to $R9
; as "WHAT REASON".
!macro _KMRINS32_CheckValue VALUE MOST WHAT
    ${If} $R9 == ""
        Push `${VALUE}`
        Push ${MOST}
        ${CallArtificialFunction} _KMRINS32_Check
        Pop $R8
        ${If} $R8 != ""
            StrCpy $R9 "${WHAT} $R8"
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

; Stack in: the eleven values of ${KMRINS32_Install}. Stack out: the message,
; then the result on top.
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
    !insertmacro _KMRINS32_CheckValue $0 ${_KMRINS32_SLOT_TEXT} "the existing configuration file"
    !insertmacro _KMRINS32_CheckValue $1 ${_KMRINS32_SLOT_TEXT} "the target directory"
    !insertmacro _KMRINS32_CheckValue $2 ${_KMRINS32_SLOT_TEXT} "the target file name"
    !insertmacro _KMRINS32_CheckValue $3 ${_KMRINS32_SLOT_TEXT} "the language-driver directory"
    !insertmacro _KMRINS32_CheckValue $4 ${_KMRINS32_SLOT_TEXT} "the library directory"
    !insertmacro _KMRINS32_CheckValue $5 ${_KMRINS32_SLOT_TEXT} "the save mode"
    !insertmacro _KMRINS32_CheckValue $6 63 "the pass-through text"
    !insertmacro _KMRINS32_CheckValue $7 255 "the new configuration file"
    !insertmacro _KMRINS32_CheckValue $8 255 "the installation library path"
    ${If} $R9 != ""
        StrCpy $R9 "Could not install: $R9."
        StrCpy $R6 0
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
        ${Else}
            StrCpy $R9 "Could not install: $R9."
            StrCpy $R6 0
        ${EndIf}
        !insertmacro _KMRINS32_FreeTables
    ${EndIf}
    Push $R9
    Push $R6
    ClearErrors
    ${If} $R6 <> 1
        SetErrors
    ${EndIf}
    System::Store l
!macroend

; Stack in: server (0 or 1), then the nine values of the alias calls. Stack
; out: the message, then the result on top.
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
    ${If} $0 = 1
        IntOp $1 $1 | 1
        StrCpy $R0 "the server name"
    ${Else}
        StrCpy $R0 "the driver type"
    ${EndIf}
    StrCpy $R9 ""
    !insertmacro _KMRINS32_CheckValue $2 255 "the installation library path"
    !insertmacro _KMRINS32_CheckValue $3 255 "the configuration file"
    !insertmacro _KMRINS32_CheckValue $4 255 "the alias name"
    !insertmacro _KMRINS32_CheckValue $5 255 "the alias path"
    !insertmacro _KMRINS32_CheckValue $6 ${_KMRINS32_SLOT_TEXT} "the save mode"
    !insertmacro _KMRINS32_CheckValue $7 255 "the pass-through text"
    !insertmacro _KMRINS32_CheckValue $8 255 $R0
    !insertmacro _KMRINS32_CheckValue $9 255 "the user name"
    StrCpy $R6 1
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
        ${ElseIf} $R6 <> 0
            StrCpy $R9 "the library refused it"
        ${EndIf}
    ${EndIf}
    ${If} $R9 != ""
        StrCpy $R9 "Could not add the alias $4: $R9."
    ${EndIf}
    Push $R9
    Push $R6
    ClearErrors
    ${If} $R6 <> 0
        SetErrors
    ${EndIf}
    System::Store l
!macroend

!endif
