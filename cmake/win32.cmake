# Cross build: the real KMRINS32.DLL, the stand-in installation library, the
# reference host and the Windows test programs, all in the build folder itself
# so that each program finds the DLLs beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-cast-function-type)
set(KMR_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
file(GLOB KMR_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32_*.cpp
    ${CMAKE_SOURCE_DIR}/src/log/win32_*.cpp ${CMAKE_SOURCE_DIR}/src/security/win32_*.cpp)
# The text helpers and the decision log's writer are part of the logic.
file(GLOB KMR_TEXT_LOG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/text/*.cpp ${CMAKE_SOURCE_DIR}/src/log/*.cpp)
list(FILTER KMR_TEXT_LOG_SOURCES EXCLUDE REGEX "/win32_[^/]*$")
list(APPEND KMR_LOGIC_SOURCES ${KMR_TEXT_LOG_SOURCES})

add_library(KMRINS32 SHARED ${KMR_LOGIC_SOURCES}
    ${KMR_WIN32_SOURCES}
    src/exports/exports.cpp
    src/exports/KMRINS32.def
    src/exports/version.rc)
set_target_properties(KMRINS32 PROPERTIES PREFIX "" OUTPUT_NAME KMRINS32 SUFFIX ".DLL")
target_compile_options(KMRINS32 PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
# No link time in the file (and so a checksum that depends on nothing else):
# two builds of one commit give the same bytes.
set(KMR_REPRODUCIBLE_LINK -Wl,--no-insert-timestamp)
target_link_options(KMRINS32 PRIVATE ${KMR_STATIC_RUNTIME} -s -Wl,--kill-at -Wl,--enable-stdcall-fixup
    ${KMR_REPRODUCIBLE_LINK})
target_link_libraries(KMRINS32 PRIVATE user32 advapi32 kernel32)
# The version resource takes its numbers from the project version.
target_compile_definitions(KMRINS32 PRIVATE KMR_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    KMR_VERSION_MINOR=${PROJECT_VERSION_MINOR} KMR_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    KMR_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})

# The host's side of a call, and the registry image that hosts and tests look at.
add_library(kmrhostside STATIC ${KMR_HOSTSIDE_SOURCES} tools/hostside/registry_image.cpp)

# The stand-in installation library, whole and with one operation left out.
function(kmr_stub name omit)
    add_library(${name} SHARED tools/stubinst/stubinst.cpp tools/stubinst/stubinst.rc)
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")
    if(omit)
        target_compile_definitions(${name} PRIVATE STUB_WITHOUT_${omit})
    endif()
    target_link_options(${name} PRIVATE ${KMR_STATIC_RUNTIME} -s -Wl,--kill-at ${KMR_REPRODUCIBLE_LINK})
    target_link_libraries(${name} PRIVATE kmrhostside advapi32)
endfunction()
kmr_stub(kmrstub "")
foreach(op IntlConfig MergeCfg FixMerge IncrementTELUXUseCount AddAlias ModifyCfgValue)
    kmr_stub(kmrstub_no${op} ${op})
endforeach()

file(GLOB KMR_REFHOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/refhost/*.cpp)
add_executable(refhost ${KMR_REFHOST_SOURCES})
target_link_options(refhost PRIVATE ${KMR_STATIC_RUNTIME})
target_link_libraries(refhost PRIVATE kmrhostside advapi32)

# The example installation script, beside the reference host.
configure_file(${CMAKE_SOURCE_DIR}/examples/full_install.txt ${CMAKE_BINARY_DIR}/full_install.txt COPYONLY)

# How many times a Windows test's time limit is stretched: the test machine
# that qemu emulates where this kernel runs no 32-bit program is that much
# slower (scripts/build.sh sets it from the Wine that scripts/wine-env.sh picks).
set(KMR_WINE_SLOWDOWN 1 CACHE STRING "factor on the Windows tests' time limits")
function(kmr_wine_timeout test seconds)
    math(EXPR limit "${seconds} * ${KMR_WINE_SLOWDOWN}")
    # A test that must act inside a window the stand-in holds open widens it as much.
    set_tests_properties(${test} PROPERTIES TIMEOUT ${limit} ENVIRONMENT KMR_WINE_SLOWDOWN=${KMR_WINE_SLOWDOWN})
endfunction()

# Each tests/wine/test_*.cpp is one Windows test program, run under Wine.
add_library(winetest STATIC tests/wine/wine_test.cpp tests/sim/host_table.cpp)
target_include_directories(winetest PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(winetest PUBLIC kmrhostside)
# The version the decision log's first line names, as the version resource has it.
target_compile_definitions(winetest PUBLIC KMR_VERSION_TEXT="${PROJECT_VERSION}")
file(GLOB KMR_WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/test_*.cpp)
foreach(source ${KMR_WINE_TESTS})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE winetest advapi32 user32)
    target_link_options(${name} PRIVATE ${KMR_STATIC_RUNTIME})
    add_dependencies(${name} KMRINS32 kmrstub refhost)
    add_test(NAME wine_${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(wine_${name} PROPERTIES RUN_SERIAL TRUE)
    kmr_wine_timeout(wine_${name} 300)
endforeach()

# The built file itself: exports, imports, version resource.
add_test(NAME dll_exports_and_imports
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/check_dll.sh i686-w64-mingw32-objdump $<TARGET_FILE:KMRINS32>)

# The import library that hosts link to: decorated stdcall symbols (f1@4)
# bound to the undecorated exports (f1).
set(KMR_IMPORT_LIB ${CMAKE_BINARY_DIR}/libKMRINS32.a)
# Its members are named from --temp-prefix, not from the build folder's path.
add_custom_command(OUTPUT ${KMR_IMPORT_LIB}
    COMMAND i686-w64-mingw32-dlltool --kill-at --temp-prefix KMRINS32 -d ${CMAKE_SOURCE_DIR}/src/exports/KMRINS32.def
            -D KMRINS32.DLL -l libKMRINS32.a
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/exports/KMRINS32.def)
add_custom_target(kmrins32_import DEPENDS ${KMR_IMPORT_LIB})

# A host in C that uses the public header and links to the import library.
add_executable(c_host tests/wine/c_host.c)
target_include_directories(c_host PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_compile_options(c_host PRIVATE -std=c99 -pedantic -Wall)
target_link_libraries(c_host PRIVATE ${KMR_IMPORT_LIB})
target_link_options(c_host PRIVATE -static-libgcc)
add_dependencies(c_host kmrins32_import KMRINS32 kmrstub)
add_test(NAME wine_c_host COMMAND c_host WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(wine_c_host PROPERTIES RUN_SERIAL TRUE)
kmr_wine_timeout(wine_c_host 120)

# The benchmark of the real DLL (run by scripts/bench.sh, not a test).
add_executable(bench_wine tests/bench/bench_wine.cpp tests/bench/recording_platform.cpp
    ${KMR_LOGIC_SOURCES} ${KMR_WIN32_SOURCES})
target_link_libraries(bench_wine PRIVATE winetest advapi32 user32)
target_link_options(bench_wine PRIVATE ${KMR_STATIC_RUNTIME})
add_dependencies(bench_wine KMRINS32 kmrstub)

# KMRCHECK.DLL, the NSIS plugin that asks who may change a path, once for
# Unicode and once for ANSI setups, each in the plugin folder that makensis
# reads for its kind (the kit's plugins/x86-unicode and plugins/x86-ansi).
set(KMR_NSIS_PLUGINS ${CMAKE_BINARY_DIR}/nsis_plugins)
foreach(kind unicode ansi)
    add_library(kmrcheck_${kind} SHARED tools/nsischeck/kmrcheck.cpp tools/nsischeck/nsis_plugin.cpp
        src/security/write_access.cpp src/security/path_walk.cpp src/security/win32_descriptor.cpp)
    set_target_properties(kmrcheck_${kind} PROPERTIES PREFIX "" OUTPUT_NAME KMRCHECK SUFFIX ".DLL"
        RUNTIME_OUTPUT_DIRECTORY ${KMR_NSIS_PLUGINS}/x86-${kind}
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kmrcheck_${kind})
    if(kind STREQUAL unicode)
        target_compile_definitions(kmrcheck_${kind} PRIVATE KMR_NSIS_UNICODE)
    endif()
    target_compile_options(kmrcheck_${kind} PRIVATE -fno-exceptions -fno-rtti)
    target_link_options(kmrcheck_${kind} PRIVATE ${KMR_STATIC_RUNTIME} -s ${KMR_REPRODUCIBLE_LINK})
    target_link_libraries(kmrcheck_${kind} PRIVATE advapi32 kernel32)
endforeach()

# The NSIS setups, each built Unicode (_u) and ANSI (_a) by makensis: the
# example engine setup, the header's test cases, and the example setup of
# version 1.0 as it was then (a setup written for 1.0 must build unchanged with
# today's header). They carry KMRINS32.DLL, and the stand-in plays the engine's
# installation library (KMRINST.DLL).
find_program(KMR_MAKENSIS makensis REQUIRED)
# The header's limits and reason words, made from the argument table; the kit ships them beside it.
include(${CMAKE_SOURCE_DIR}/cmake/nsis_args.cmake)
set(KMR_NSIS_ARGS ${CMAKE_BINARY_DIR}/include/kmrins32_args.nsh)
kmr_nsis_args(${CMAKE_SOURCE_DIR}/include/kmrins32_args.h ${KMR_NSIS_ARGS})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/kmrins32_args.h)
set(KMR_NSIS_BIN ${CMAKE_BINARY_DIR}/nsis_bin)
add_custom_command(OUTPUT ${KMR_NSIS_BIN}/KMRINS32.DLL ${KMR_NSIS_BIN}/KMRINST.DLL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KMR_NSIS_BIN}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:KMRINS32> ${KMR_NSIS_BIN}/KMRINS32.DLL
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kmrstub> ${KMR_NSIS_BIN}/KMRINST.DLL
    DEPENDS KMRINS32 kmrstub)
file(GLOB KMR_NSIS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/nsis/files/*)
set(KMR_NSIS_SETUPS)
# Each "NAME:SCRIPT:FOLDER": makensis reads the script's relative paths from
# FOLDER. The 1.0 setup stands where it stood, beside its files, with the
# header two folders up.
foreach(setup engine_setup:examples/nsis/engine_setup.nsi:examples/nsis
        nsis_cases:tests/nsis/header_cases.nsi:tests/nsis
        engine_setup_1_0:tests/nsis/engine_setup_1_0.nsi:examples/nsis)
    string(REPLACE ":" ";" setup ${setup})
    list(GET setup 0 name)
    list(GET setup 1 script)
    list(GET setup 2 folder)
    foreach(mode u a)
        set(ansi_flag)
        if(mode STREQUAL a)
            set(ansi_flag -DKMR_ANSI)
        endif()
        set(exe ${CMAKE_BINARY_DIR}/${name}_${mode}.exe)
        add_custom_command(OUTPUT ${exe}
            COMMAND ${KMR_MAKENSIS} -V2 -WX -NOCD "-X!addincludedir ${CMAKE_BINARY_DIR}/include"
                    "-X!addplugindir /x86-unicode ${KMR_NSIS_PLUGINS}/x86-unicode"
                    "-X!addplugindir /x86-ansi ${KMR_NSIS_PLUGINS}/x86-ansi" ${ansi_flag}
                    -DKMR_BIN=${KMR_NSIS_BIN} -DKMR_INSTLIB=${KMR_NSIS_BIN}/KMRINST.DLL -DKMR_OUTFILE=${exe}
                    ${CMAKE_SOURCE_DIR}/${script}
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}
            DEPENDS ${CMAKE_SOURCE_DIR}/${script} ${CMAKE_SOURCE_DIR}/include/kmrins32.nsh ${KMR_NSIS_ARGS}
                    ${KMR_NSIS_FILES} ${KMR_NSIS_BIN}/KMRINS32.DLL ${KMR_NSIS_BIN}/KMRINST.DLL
                    kmrcheck_unicode kmrcheck_ansi
            VERBATIM)
        list(APPEND KMR_NSIS_SETUPS ${exe})
    endforeach()
endforeach()
add_custom_target(nsis_setups ALL DEPENDS ${KMR_NSIS_SETUPS})
add_dependencies(test_nsis nsis_setups)
add_dependencies(test_nsis_1_0 nsis_setups)
include(${CMAKE_SOURCE_DIR}/cmake/msi.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/security_tests.cmake)
