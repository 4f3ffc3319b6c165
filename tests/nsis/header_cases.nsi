; header_cases.nsi: a silent setup that makes the kmrins32.nsh calls of one
; case, chosen by /CASE=NAME, and writes what each call gave to the file named
; by /OUT=PATH, one "key=value" a line (ANSI). Built Unicode, or ANSI with
; -DKMR_ANSI. Every call is made with $0-$9, $R0-$R9 and the stack marked, and
; reports whether they were left as they were. The case "uninstaller" writes
; an uninstaller and runs it: it makes the un. forms of the calls. The case
; "forms_1_0" makes the calls in their forms of version 1.0, without the
; reason word.

!ifdef KMR_ANSI
    Unicode false
!else
    Unicode true
!endif
!addincludedir "..\..\include"
!include LogicLib.nsh
!include FileFunc.nsh
!include kmrins32.nsh

OutFile "${KMR_OUTFILE}"
SilentInstall silent
RequestExecutionLevel admin

Var Case
Var Out
Var OutPath
Var Work        ; a fresh folder for the case's files
Var Library     ; the stand-in installation library, beside this program
Var Text
Var Separator   ; the byte 0x7F
Var Result
Var Message
Var Reason
Var Errors
Var Popped      ; what the stack gave back after a call
Var V1
Var V2
Var V3
Var V4
Var V5
Var V6
Var Folder      ; a folder whose files' paths are 255 characters long
Var Long        ; texts at a limit
Var Long2
Var Long3
Var Long4

; The calls' prefix: "" in the setup, "un." in the uninstaller (redefined there).
!define CASE_UN ""

!macro CASE_MARK
    StrCpy $0 m0
    StrCpy $1 m1
    StrCpy $2 m2
    StrCpy $3 m3
    StrCpy $4 m4
    StrCpy $5 m5
    StrCpy $6 m6
    StrCpy $7 m7
    StrCpy $8 m8
    StrCpy $9 m9
    StrCpy $R0 mR0
    StrCpy $R1 mR1
    StrCpy $R2 mR2
    StrCpy $R3 mR3
    StrCpy $R4 mR4
    StrCpy $R5 mR5
    StrCpy $R6 mR6
    StrCpy $R7 mR7
    StrCpy $R8 mR8
    StrCpy $R9 mR9
    Push mark
!macroend

; Writes the error flag, then whether the registers and the stack are as marked.
!macro CASE_CHECK_MARK
    StrCpy $Errors 0
    IfErrors 0 +2
        StrCpy $Errors 1
    FileWrite $Out "errors=$Errors$\r$\n"
    ${If} "$0$1$2$3$4$5$6$7$8$9" == "m0m1m2m3m4m5m6m7m8m9"
    ${AndIf} "$R0$R1$R2$R3$R4$R5$R6$R7$R8$R9" == "mR0mR1mR2mR3mR4mR5mR6mR7mR8mR9"
        FileWrite $Out "registers=kept$\r$\n"
    ${Else}
        FileWrite $Out "registers=changed: $0 $1 $2 $3 $4 $5 $6 $7 $8 $9 $R0 $R1 $R2 $R3 $R4 $R5 $R6 $R7 $R8 $R9$\r$\n"
    ${EndIf}
    Pop $Popped
    ${If} $Popped == mark
        FileWrite $Out "stack=kept$\r$\n"
    ${Else}
        FileWrite $Out "stack=changed: $Popped$\r$\n"
    ${EndIf}
!macroend

!macro CASE_LOCATE
    !insertmacro CASE_MARK
    ${${CASE_UN}KMRINS32_Locate} $V1 $V2 $V3 $V4 $V5 $V6
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "v1=$V1$\r$\nv2=$V2$\r$\nv3=$V3$\r$\nv4=$V4$\r$\nv5=$V5$\r$\nv6=$V6$\r$\n"
    ; The folder current after the call: the one the setup had before it.
    System::Call 'kernel32::GetCurrentDirectory(i ${NSIS_MAX_STRLEN}, t .s)'
    Pop $Text
    FileWrite $Out "current=$Text$\r$\n"
!macroend

; An install into $Work\CFG, with drivers from $Work\DRV and the new file $Work\NEW.CFG.
!macro CASE_INSTALL_SAVE DIR SAVE PASS NEWCONFIG LIBRARY
    !insertmacro CASE_MARK
    ${${CASE_UN}KMRINS32_InstallEx} "" "${DIR}" "TELUX32.CFG" "$Work\DRV" "$Work\LIB" "${SAVE}" "${PASS}" "${NEWCONFIG}" "${LIBRARY}" 0 \
        "" $Result $Message $Reason
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "result=$Result$\r$\nmessage=$Message$\r$\nreason=$Reason$\r$\n"
!macroend
!macro CASE_INSTALL DIR PASS NEWCONFIG LIBRARY
    !insertmacro CASE_INSTALL_SAVE "${DIR}" "" "${PASS}" "${NEWCONFIG}" "${LIBRARY}"
!macroend

; ${KMRINS32_Check} of one value, as the call CALL would read it as ARGUMENT.
!macro CASE_CHECK CALL ALIAS ARGUMENT VALUE
    !insertmacro CASE_MARK
    ${${CASE_UN}KMRINS32_Check} ${CALL} "${ALIAS}" ${ARGUMENT} "${VALUE}" $Message
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "message=$Message$\r$\n"
!macroend

!macro CASE_ALIAS KIND FLAGS NAME PATH DRIVER_OR_SERVER USER
    !insertmacro CASE_MARK
    !if ${KIND} == server
        ${${CASE_UN}KMRINS32_AddServerAliasEx} ${FLAGS} $Library "$Work\CFG\TELUX32.CFG" "${NAME}" "${PATH}" "A" "pass" \
            "${DRIVER_OR_SERVER}" "${USER}" $Result $Message $Reason
    !else
        ${${CASE_UN}KMRINS32_AddAliasEx} ${FLAGS} $Library "$Work\CFG\TELUX32.CFG" "${NAME}" "${PATH}" "" "pass" \
            "${DRIVER_OR_SERVER}" $Result $Message $Reason
    !endif
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "result=$Result$\r$\nmessage=$Message$\r$\nreason=$Reason$\r$\n"
!macroend

; Every argument given, for the values at and past their limits.
!macro CASE_INSTALL_ALL CONFIG DIR FILE DRIVERS LIBDIR SAVE PASS NEWCONFIG LIBRARY
    !insertmacro CASE_MARK
    ${${CASE_UN}KMRINS32_InstallEx} "${CONFIG}" "${DIR}" "${FILE}" "${DRIVERS}" "${LIBDIR}" "${SAVE}" "${PASS}" \
        "${NEWCONFIG}" "${LIBRARY}" 0 "" $Result $Message $Reason
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "result=$Result$\r$\nmessage=$Message$\r$\nreason=$Reason$\r$\n"
!macroend
!macro CASE_ALIAS_ALL KIND LIBRARY CONFIG NAME PATH SAVE PASS DRIVER_OR_SERVER USER
    !insertmacro CASE_MARK
    !if ${KIND} == server
        ${${CASE_UN}KMRINS32_AddServerAliasEx} 0 "${LIBRARY}" "${CONFIG}" "${NAME}" "${PATH}" "${SAVE}" "${PASS}" \
            "${DRIVER_OR_SERVER}" "${USER}" $Result $Message $Reason
    !else
        ${${CASE_UN}KMRINS32_AddAliasEx} 0 "${LIBRARY}" "${CONFIG}" "${NAME}" "${PATH}" "${SAVE}" "${PASS}" \
            "${DRIVER_OR_SERVER}" $Result $Message $Reason
    !endif
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "result=$Result$\r$\nmessage=$Message$\r$\nreason=$Reason$\r$\n"
!macroend

; A folder under $Work of exactly 216 characters, made, into $Folder: a name
; of 38 characters in it gives a path of 255. Pieces of 50 characters.
!macro CASE_LIMIT_FOLDER
    StrCpy $Folder "$Work\L"
    !insertmacro CASE_REPEAT l 50
    ${Do}
        StrLen $1 $Folder
        IntOp $1 216 - $1
        ${If} $1 > 61
            StrCpy $Folder "$Folder\$Text"
        ${Else}
            IntOp $1 $1 - 1
            StrCpy $2 $Text $1
            StrCpy $Folder "$Folder\$2"
            ${ExitDo}
        ${EndIf}
    ${Loop}
    CreateDirectory $Folder
!macroend

; The install and alias calls in their 1.0 forms: result and message only.
!macro CASE_INSTALL_1_0 PASS LIBRARY
    !insertmacro CASE_MARK
    ${${CASE_UN}KMRINS32_Install} "" "$Work\CFG" "TELUX32.CFG" "$Work\DRV" "$Work\LIB" "" "${PASS}" "$Work\NEW.CFG" \
        "${LIBRARY}" 0 "" $Result $Message
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "result=$Result$\r$\nmessage=$Message$\r$\n"
!macroend
!macro CASE_ALIAS_1_0 KIND NAME PATH DRIVER_OR_SERVER USER
    !insertmacro CASE_MARK
    !if ${KIND} == server
        ${${CASE_UN}KMRINS32_AddServerAlias} 0 $Library "$Work\CFG\TELUX32.CFG" "${NAME}" "${PATH}" "A" "pass" \
            "${DRIVER_OR_SERVER}" "${USER}" $Result $Message
    !else
        ${${CASE_UN}KMRINS32_AddAlias} 0 $Library "$Work\CFG\TELUX32.CFG" "${NAME}" "${PATH}" "" "pass" \
            "${DRIVER_OR_SERVER}" $Result $Message
    !endif
    !insertmacro CASE_CHECK_MARK
    FileWrite $Out "result=$Result$\r$\nmessage=$Message$\r$\n"
!macroend

; A text of COUNT copies of CHARACTER, into $Text.
!macro CASE_REPEAT CHARACTER COUNT
    StrCpy $Text ""
    ${For} $0 1 ${COUNT}
        StrCpy $Text "$Text${CHARACTER}"
    ${Next}
!macroend

Section
    ${GetParameters} $Text
    ${GetOptions} $Text "/CASE=" $Case
    ${GetOptions} $Text "/OUT=" $OutPath
    FileOpen $Out $OutPath w
    StrCpy $Work "$TEMP\kmr_nsis_case"
    RMDir /r $Work
    CreateDirectory "$Work\CFG"
    CreateDirectory "$Work\DRV"
    FileOpen $0 "$Work\NEW.CFG" w
    FileClose $0
    StrCpy $Library "$EXEDIR\kmrstub.dll"
    ${KMRINS32_Extract} "${KMR_BIN}\KMRINS32.DLL"
    IntFmt $Separator "%c" 127

    ${Select} $Case
    ${Case} locate
        !insertmacro CASE_LOCATE
    ${Case} install
        !insertmacro CASE_INSTALL "$Work\CFG" "pass" "$Work\NEW.CFG" $Library
    ${Case} install_pass_63
        !insertmacro CASE_REPEAT p 63
        !insertmacro CASE_INSTALL "$Work\CFG" $Text "$Work\NEW.CFG" $Library
    ${Case} install_pass_64
        !insertmacro CASE_REPEAT p 64
        !insertmacro CASE_CHECK Install "" PASS $Text
        !insertmacro CASE_INSTALL "$Work\CFG" $Text "$Work\NEW.CFG" $Library
    ${Case} install_new_256
        !insertmacro CASE_REPEAT n 247
        !insertmacro CASE_CHECK Install "" NEWCONFIG "C:\$Text\NEW.CFG"
        !insertmacro CASE_INSTALL "$Work\CFG" "pass" "C:\$Text\NEW.CFG" $Library
    ${Case} install_separator
        StrCpy $Text "pa$Separator ss"
        !insertmacro CASE_CHECK Install "" PASS $Text
        !insertmacro CASE_INSTALL "$Work\CFG" $Text "$Work\NEW.CFG" $Library
    ${Case} install_accents
        CreateDirectory "$Work\CFG\Café Müller"
        !insertmacro CASE_INSTALL "$Work\CFG\Café Müller" "pass" "$Work\NEW.CFG" $Library
!ifndef KMR_ANSI ; letters that an ANSI setup cannot even hold
    ${Case} install_cyrillic
        !insertmacro CASE_CHECK Install "" DIR "$Work\CFG\Движок"
        !insertmacro CASE_INSTALL "$Work\CFG\Движок" "pass" "$Work\NEW.CFG" $Library
    ${Case} check_long_cyrillic
        ; Each letter takes eight bytes in the decision log: its line is shortened.
        !insertmacro CASE_REPEAT "Д" 300
        !insertmacro CASE_CHECK Install "" DIR "C:\$Text"
    ${Case} install_best_fit
        ; "ł" would reach the library as "l" through a best-fit conversion.
        !insertmacro CASE_CHECK Install "" DIR "$Work\CFG\Łódź"
        !insertmacro CASE_INSTALL "$Work\CFG\Łódź" "pass" "$Work\NEW.CFG" $Library
!endif
    ${Case} install_no_library
        !insertmacro CASE_INSTALL "$Work\CFG" "pass" "$Work\NEW.CFG" "$Work\MISSING.DLL"
    ${Case} install_long_message
        ; The merge's message names three long paths: well past 255 characters.
        !insertmacro CASE_REPEAT d 180
        CreateDirectory "$Work\CFG\$Text"
        System::Call 'kernel32::SetEnvironmentVariable(t "KMRSTUB_ANSWERS", t "MergeCfg=3")'
        !insertmacro CASE_INSTALL "$Work\CFG\$Text" "pass" "$Work\NEW.CFG" $Library
    ${Case} install_fix
        ; A configuration saved the Windows 3.1 way is fixed after the merge.
        System::Call 'kernel32::SetEnvironmentVariable(t "KMRSTUB_ANSWERS", t "FixMerge=1")'
        !insertmacro CASE_INSTALL_SAVE "$Work\CFG" "A" "pass" "$Work\NEW.CFG" $Library
    ${Case} install_missing_operation
        System::Call 'kernel32::SetEnvironmentVariable(t "KMRSTUB_MISSING", t "FixMerge")'
        !insertmacro CASE_INSTALL "$Work\CFG" "pass" "$Work\NEW.CFG" $Library
    ${Case} install_long_target
        ; 250 characters, a backslash and TELUX32.CFG: a target path longer than 255.
        !insertmacro CASE_REPEAT t 247
        !insertmacro CASE_INSTALL "C:\$Text" "pass" "$Work\NEW.CFG" $Library
    ${Case} checks_pass
        ; Values at their limits, and letters of the code page, pass.
        !insertmacro CASE_REPEAT p 63
        !insertmacro CASE_CHECK Install "" PASS $Text
        !insertmacro CASE_CHECK Install "" LIBDIR "$Work\Café Müller"
        !insertmacro CASE_REPEAT a 255
        !insertmacro CASE_CHECK AddServerAlias "ORDERS" SERVER $Text
        !insertmacro CASE_CHECK AddAlias $Text ALIAS $Text
    ${Case} limits_at
        ; Every value at its limit, each to reach the library whole: texts of
        ; 1,023 characters where the header takes a variable's slot, of 255
        ; where a path or name, the stand-in at a path of 255.
        !insertmacro CASE_LIMIT_FOLDER
        StrCpy $V1 "$Folder\kmrstubxxxxxxxxxxxxxxxxxxxxxxxxxxx.dll"
        StrCpy $V2 "$Folder\NEWxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.CFG"
        StrCpy $V3 "$Folder\TELUX32xxxxxxxxxxxxxxxxxxxxxxxxxxx.CFG"
        System::Call 'kernel32::CopyFile(t "$Library", t "$V1", i 0)'
        FileOpen $0 $V2 w
        FileClose $0
        !insertmacro CASE_REPEAT c 1023
        StrCpy $Long $Text
        !insertmacro CASE_REPEAT A 1023
        StrCpy $Long2 $Text
        !insertmacro CASE_REPEAT p 63
        !insertmacro CASE_INSTALL_ALL $Long "$Work\CFG" "TELUX32.CFG" "$Work\DRV" "$Work\LIB" $Long2 $Text $V2 $V1
        ; The directories and the file name at 1,023: the header passes them, the library refuses the path.
        !insertmacro CASE_REPEAT d 1023
        StrCpy $Long $Text
        !insertmacro CASE_REPEAT f 1023
        StrCpy $Long3 $Text
        !insertmacro CASE_REPEAT r 1023
        StrCpy $Long4 $Text
        !insertmacro CASE_REPEAT l 1023
        !insertmacro CASE_INSTALL_ALL "" $Long $Long3 $Long4 $Text "" "pass" "$Work\NEW.CFG" $Library
        !insertmacro CASE_REPEAT p 252
        StrCpy $Long "C:\$Text"
        !insertmacro CASE_REPEAT q 255
        StrCpy $Long3 $Text
        !insertmacro CASE_REPEAT a 255
        StrCpy $V4 $Text
        !insertmacro CASE_REPEAT D 255
        !insertmacro CASE_ALIAS_ALL plain $V1 $V3 $V4 $Long $Long2 $Long3 $Text ""
        !insertmacro CASE_REPEAT b 255
        StrCpy $V4 $Text
        !insertmacro CASE_REPEAT s 255
        StrCpy $Long2 $Text
        !insertmacro CASE_REPEAT u 255
        !insertmacro CASE_ALIAS_ALL server $V1 $V3 $V4 $Long "" $Long3 $Long2 $Text
    ${Case} limits_past
        ; Each text one past its limit of 255 (or 63), in turn: refused before any call.
        !insertmacro CASE_LIMIT_FOLDER
        StrCpy $V1 "$Folder\kmrstubxxxxxxxxxxxxxxxxxxxxxxxxxxxx.dll"
        System::Call 'kernel32::CopyFile(t "$Library", t "$V1", i 0)'
        StrCpy $V2 "$Folder\NEWxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.CFG"
        !insertmacro CASE_INSTALL_ALL "" "$Work\CFG" "TELUX32.CFG" "$Work\DRV" "$Work\LIB" "" "pass" $V2 $Library
        !insertmacro CASE_INSTALL_ALL "" "$Work\CFG" "TELUX32.CFG" "$Work\DRV" "$Work\LIB" "" "pass" "$Work\NEW.CFG" $V1
        StrCpy $V3 "$Work\CFG\TELUX32.CFG"
        !insertmacro CASE_ALIAS_ALL plain $V1 $V3 "SAMPLES" "C:\DATA" "" "pass" "STANDARD" ""
        StrCpy $V2 "$Folder\TELUX32xxxxxxxxxxxxxxxxxxxxxxxxxxxx.CFG"
        !insertmacro CASE_ALIAS_ALL plain $Library $V2 "SAMPLES" "C:\DATA" "" "pass" "STANDARD" ""
        !insertmacro CASE_REPEAT a 256
        !insertmacro CASE_ALIAS_ALL plain $Library $V3 $Text "C:\DATA" "" "pass" "STANDARD" ""
        !insertmacro CASE_REPEAT p 253
        !insertmacro CASE_ALIAS_ALL plain $Library $V3 "SAMPLES" "C:\$Text" "" "pass" "STANDARD" ""
        !insertmacro CASE_REPEAT q 256
        !insertmacro CASE_ALIAS_ALL plain $Library $V3 "SAMPLES" "C:\DATA" "" $Text "STANDARD" ""
        !insertmacro CASE_REPEAT D 256
        !insertmacro CASE_ALIAS_ALL plain $Library $V3 "SAMPLES" "C:\DATA" "" "pass" $Text ""
        !insertmacro CASE_REPEAT s 256
        !insertmacro CASE_ALIAS_ALL server $Library $V3 "ORDERS" "ORDERS.GDB" "" "pass" $Text "SYSDBA"
    ${Case} uninstaller
        ; The uninstaller appends its calls to the same file.
        FileClose $Out
        WriteUninstaller "$Work\uninstall.exe"
        ExecWait '"$Work\uninstall.exe" /S /OUT=$OutPath /LIB=$Library _?=$Work'
        FileOpen $Out $OutPath a
        FileSeek $Out 0 END
    ${Case} forms_1_0
        ; Each form of 1.0 once as it succeeds and once as it is refused.
        !insertmacro CASE_INSTALL_1_0 "pass" $Library
        !insertmacro CASE_REPEAT p 64
        !insertmacro CASE_INSTALL_1_0 $Text $Library
        !insertmacro CASE_ALIAS_1_0 plain "SAMPLES" "C:\DATA\SAMPLES" "STANDARD" ""
        !insertmacro CASE_ALIAS_1_0 plain "SAM$Separator PLES" "C:\DATA\SAMPLES" "STANDARD" ""
        !insertmacro CASE_ALIAS_1_0 server "ORDERS" "ORDERS.GDB" "ORDERSRV" "SYSDBA"
        !insertmacro CASE_REPEAT u 256
        !insertmacro CASE_ALIAS_1_0 server "ORDERS" "ORDERS.GDB" "ORDERSRV" $Text
    ${Case} alias_plain
        !insertmacro CASE_ALIAS plain 0 "SAMPLES" "C:\DATA\SAMPLES" "STANDARD" ""
    ${Case} alias_server
        !insertmacro CASE_ALIAS server 0 "ORDERS" "ORDERS.GDB" "ORDERSRV" "SYSDBA"
    ${Case} alias_keep_existing
        !insertmacro CASE_ALIAS plain ${KMRINS32_KEEP_EXISTING} "SAMPLES" "C:\DATA\SAMPLES" "STANDARD" ""
        !insertmacro CASE_ALIAS plain ${KMRINS32_KEEP_EXISTING} "SAMPLES" "C:\DATA\OTHER" "STANDARD" ""
    ${Case} alias_separator
        !insertmacro CASE_CHECK AddAlias "SAM$Separator PLES" ALIAS "SAM$Separator PLES"
        !insertmacro CASE_ALIAS plain 0 "SAM$Separator PLES" "C:\DATA\SAMPLES" "STANDARD" ""
    ${Case} alias_oem
        ; "Œ" is in code page 1252 but not in OEM 437: it would reach the library as "O".
        !insertmacro CASE_CHECK AddAlias "SAMPLES" PATH "C:\KMRDATA\Œuvres"
        !insertmacro CASE_ALIAS plain 0 "SAMPLES" "C:\KMRDATA\Œuvres" "STANDARD" ""
    ${Case} alias_server_oem
        !insertmacro CASE_CHECK AddServerAlias "ORDERS" PATH "C:\KMRDATA\Œuvres"
        !insertmacro CASE_ALIAS server 0 "ORDERS" "C:\KMRDATA\Œuvres" "ORDERSRV" "SYSDBA"
    ${Case} log_refusal
        ; The setup's own refusal, through the header's line.
        !insertmacro CASE_MARK
        ${${CASE_UN}KMRINS32_LogRefusal} "the setup's folder" "C:\100%$Separator" "is not one it takes"
        !insertmacro CASE_CHECK_MARK
    ${Case} log_limit
        ; Lines of 2046, 2047 and 2048 bytes before their CR LF: the first line,
        ; with an empty value, tells this process's fixed part; "%" takes
        ; three bytes in the log, "x" one.
        ${KMRINS32_LogRefusal} "the limit" "" "probe"
        ReadEnvStr $V1 KMRINS32_LOG
        FileOpen $V2 $V1 r
        FileSeek $V2 0 END $V3
        FileClose $V2
        IntOp $V3 $V3 - 2
        ${For} $V4 2046 2048
            IntOp $V5 $V4 - $V3
            IntOp $V6 $V5 % 3
            IntOp $V5 $V5 / 3
            StrCpy $Text ""
            ${For} $V2 1 $V5
                StrCpy $Text "$Text%"
            ${Next}
            ${For} $V2 1 $V6
                StrCpy $Text "$Textx"
            ${Next}
            ${KMRINS32_LogRefusal} "the limit" $Text "probe"
        ${Next}
        !insertmacro CASE_MARK
        !insertmacro CASE_CHECK_MARK
    ${Case} alias_user_256
        !insertmacro CASE_REPEAT u 256
        !insertmacro CASE_CHECK AddServerAlias "ORDERS" USER $Text
        !insertmacro CASE_ALIAS server 0 "ORDERS" "ORDERS.GDB" "ORDERSRV" $Text
!ifndef KMR_ANSI
    ${Case} alias_cyrillic
        !insertmacro CASE_CHECK AddAlias "SAMPLES" PATH "C:\Данные"
        !insertmacro CASE_ALIAS plain 0 "SAMPLES" "C:\Данные" "STANDARD" ""
!endif
    ${Case} no_dll
        ; Without the DLL every call fails, with the error flag set.
        Delete "$PLUGINSDIR\KMRINS32.DLL"
        !insertmacro CASE_LOCATE
        !insertmacro CASE_INSTALL "$Work\CFG" "pass" "$Work\NEW.CFG" $Library
        !insertmacro CASE_ALIAS plain 0 "SAMPLES" "C:\DATA\SAMPLES" "STANDARD" ""
    ${EndSelect}
    FileClose $Out
SectionEnd

; The uninstaller of the case "uninstaller": the un. forms of the calls, with
; the DLL extracted in un.onInit.
!undef CASE_UN
!define CASE_UN "un."
Function un.onInit
    ${un.KMRINS32_Extract} "${KMR_BIN}\KMRINS32.DLL"
FunctionEnd

Section "Uninstall"
    ${un.GetParameters} $Text
    ${un.GetOptions} $Text "/OUT=" $OutPath
    ${un.GetOptions} $Text "/LIB=" $Library
    FileOpen $Out $OutPath a
    FileSeek $Out 0 END
    StrCpy $Work "$TEMP\kmr_nsis_case"
    IntFmt $Separator "%c" 127
    !insertmacro CASE_LOCATE
    !insertmacro CASE_CHECK Install "" PASS "pa$Separator ss"
    !insertmacro CASE_INSTALL "$Work\CFG" "pass" "$Work\NEW.CFG" $Library
    !insertmacro CASE_ALIAS plain 0 "SAMPLES" "C:\DATA\SAMPLES" "STANDARD" ""
    !insertmacro CASE_INSTALL_1_0 "pass" $Library
    !insertmacro CASE_ALIAS_1_0 server "ORDERS" "ORDERS.GDB" "ORDERSRV" "SYSDBA"
    FileClose $Out
SectionEnd
