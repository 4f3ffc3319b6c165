# The NSIS header's limits follow the argument table: a limit edited in the
# table is the one made for the header, and a row that the maker cannot read
# stops it instead of leaving that argument without a limit.
#   cmake -DSOURCE=REPOSITORY -DWORK=FOLDER -P args_table_test.cmake
set(maker ${SOURCE}/cmake/nsis_args.cmake)
file(READ ${SOURCE}/include/kmrins32_args.h header)
file(MAKE_DIRECTORY ${WORK})

function(edited name from to)
    string(REPLACE "${from}" "${to}" text "${header}")
    if(text STREQUAL header)
        message(FATAL_ERROR "the table has no \"${from}\" to edit")
    endif()
    file(WRITE ${WORK}/${name}.h "${text}")
endfunction()
function(make name)
    execute_process(COMMAND ${CMAKE_COMMAND} -DKMR_ARGS_HEADER=${WORK}/${name}.h -DKMR_ARGS_OUTPUT=${WORK}/${name}.nsh
                    -P ${maker} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")  # as one line, however CMake wrapped it
    set(rc ${rc} PARENT_SCOPE)
    set(errors "${errors}" PARENT_SCOPE)
endfunction()

edited(shorter "X(7, PASS, KMR_ARG_TEXT, 64, 63," "X(7, PASS, KMR_ARG_TEXT, 48, 47,")
make(shorter)
file(READ ${WORK}/shorter.nsh made)
if(NOT rc EQUAL 0 OR NOT made MATCHES "\n!define _KMRINS32_f2_PASS_MOST 47\n")
    message(FATAL_ERROR "a pass-through text of 47 characters in the table is not the header's limit:\n${errors}${made}")
endif()

edited(unreadable "KMR_LONGER_REFUSED, \"the new configuration file\"" "KMR_LONGER_REFUSED /* cut */, \"the new configuration file\"")
make(unreadable)
if(rc EQUAL 0 OR NOT errors MATCHES "not an argument row")
    message(FATAL_ERROR "a row that cannot be read was passed over (exit ${rc}):\n${errors}")
endif()

edited(unreadable_failure "X(FIX, \"fix\"," "X(FIX, fix,")
make(unreadable_failure)
if(rc EQUAL 0 OR NOT errors MATCHES "not a failure row")
    message(FATAL_ERROR "a failure row that cannot be read was passed over (exit ${rc}):\n${errors}")
endif()
message(STATUS "the header's limits follow the table; unreadable rows stop the maker")
