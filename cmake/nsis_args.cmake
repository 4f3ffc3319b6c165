# The NSIS header's limits and f2's reason words, from the argument table of
# the C header: kmr_nsis_args(HEADER OUTPUT) writes OUTPUT (kmrins32_args.nsh,
# which kmrins32.nsh includes) from HEADER (include/kmrins32_args.h). Run at
# configure time, where an edit of HEADER configures again, or as a script:
#   cmake -DKMR_ARGS_HEADER=HEADER -DKMR_ARGS_OUTPUT=OUTPUT -P nsis_args.cmake
# A row that does not read as a row stops it, so that no limit goes missing unseen.
function(kmr_nsis_args header output)
    # One line a list item: the rows' continuations dropped, and the bytes
    # that a list takes for its own (";", "[" and "]") held aside meanwhile.
    file(READ ${header} content)
    string(REPLACE "\\\n" "\n" content "${content}")
    string(REPLACE ";" "@KMR_SEMICOLON@" content "${content}")
    string(REPLACE "[" "@KMR_OPEN@" content "${content}")
    string(REPLACE "]" "@KMR_CLOSE@" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(argument_row "^    X\\(([0-9]+), ([A-Z_]+), (KMR_ARG_[A-Z]+), ([0-9]+), ([0-9]+), (KMR_LONGER_[A-Z_]+), \"([^\"]*)\", \"([^\"]*)\"\\) *$")
    set(failure_row "^    X\\(([A-Z_]+), \"([a-z]+)\", \"([^\"]*)\"\\) *$")
    set(table "")
    set(limits "")
    set(reasons "")
    set(rows 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^#define KMR_(F[123])_ARGUMENTS\\(X\\)")
            string(TOLOWER ${CMAKE_MATCH_1} table)
            string(APPEND limits "\n; ${table}\n")
            continue()
        elseif(line MATCHES "^#define KMR_F2_FAILURES\\(X\\)")
            set(table failures)
            continue()
        elseif(NOT line MATCHES "^    X\\(")
            set(table "")
            continue()
        endif()
        if(table STREQUAL "")
            message(FATAL_ERROR "${header}: a row outside a table: ${line}")
        elseif(table STREQUAL failures)
            if(NOT line MATCHES "${failure_row}")
                message(FATAL_ERROR "${header}: not a failure row: ${line}")
            endif()
            set(word ${CMAKE_MATCH_2})
            set(message_text "${CMAKE_MATCH_3}")
            # The message's fixed text up to its first field is what tells it.
            string(FIND "${message_text}" "%" field)
            string(SUBSTRING "${message_text}" 0 ${field} lead)
            if(lead MATCHES "[\"`']" OR lead STREQUAL "")
                message(FATAL_ERROR "${header}: the message cannot be told by its lead: ${line}")
            endif()
            string(REPLACE "$" "$$" lead "${lead}")
            string(REPLACE "@KMR_SEMICOLON@" ";" lead "${lead}")
            string(REPLACE "@KMR_OPEN@" "[" lead "${lead}")
            string(REPLACE "@KMR_CLOSE@" "]" lead "${lead}")
            string(APPEND reasons "    !insertmacro _KMRINS32_ReasonIfLead \"${lead}\" ${word}\n")
        else()
            if(NOT line MATCHES "${argument_row}")
                message(FATAL_ERROR "${header}: not an argument row: ${line}")
            endif()
            set(name _KMRINS32_${table}_${CMAKE_MATCH_2}_MOST)
            set(kind ${CMAKE_MATCH_3})
            set(longest ${CMAKE_MATCH_5})
            if(longest EQUAL 0)
                string(APPEND limits "!define ${name} \${_KMRINS32_SLOT_TEXT}\n")
            else()
                string(APPEND limits "!define ${name} ${longest}\n")
                if(kind STREQUAL KMR_ARG_VARIABLE)
                    string(APPEND limits "!if \${${name}} > \${_KMRINS32_SLOT_TEXT}\n"
                        "    !error \"kmrins32_args.nsh: ${name} is more than a value slot holds\"\n!endif\n")
                endif()
            endif()
        endif()
        math(EXPR rows "${rows} + 1")
    endforeach()
    if(rows EQUAL 0 OR reasons STREQUAL "")
        message(FATAL_ERROR "${header}: no argument or failure rows found")
    endif()
    file(CONFIGURE OUTPUT ${output} @ONLY CONTENT "\
; kmrins32_args.nsh: KMRINS32.DLL's argument limits and the reason words of
; f2's failure messages, for kmrins32.nsh, which includes it. Keep the two
; files side by side. Made from kmrins32_args.h when the library is built.
!define _KMRINS32_ARGS_NSH

; The most characters of each argument that reach the library whole, by
; export and argument: a variable's value, or a literal.
${limits}
; Sets the reason $R5 from the message of f2 in $R9: the word of the first
; message whose fixed text begins it.
!macro _KMRINS32_InstallReason
${reasons}!macroend
")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KMR_ARGS_HEADER)
    kmr_nsis_args(${KMR_ARGS_HEADER} ${KMR_ARGS_OUTPUT})
endif()
