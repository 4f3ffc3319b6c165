# Windows Installer packages: KMRMSI.DLL, the custom-action DLL that carries
# KMRINS32.DLL as a resource and hosts it; the example engine package built by
# wixl from examples/msi/engine_setup.wxs with include/kmrins32.wxi; and the
# tests that run packages with Wine's msiexec.

# KMRINS32.DLL goes into KMRMSI.DLL whole, as the resource KMRINS32_DLL.
set(KMR_MSI_LIBRARY ${CMAKE_BINARY_DIR}/KMRINS32.DLL)
set(KMR_MSI_RC ${CMAKE_BINARY_DIR}/kmrmsi_library.rc)
# Written only when it changes, so that configuring again relinks nothing.
file(CONFIGURE OUTPUT ${KMR_MSI_RC} CONTENT "// The library that the custom actions write out and load.\nKMRINS32_DLL RCDATA \"${KMR_MSI_LIBRARY}\"\n" @ONLY)
add_library(KMRMSI SHARED
    tools/kmrmsi/actions.cpp
    tools/kmrmsi/calls.cpp
    tools/kmrmsi/dead_runs.cpp
    tools/kmrmsi/fields.cpp
    tools/kmrmsi/library.cpp
    tools/kmrmsi/messages.cpp
    tools/kmrmsi/no_link.cpp
    tools/kmrmsi/path_check.cpp
    tools/kmrmsi/private_folder.cpp
    tools/kmrmsi/record.cpp
    tools/kmrmsi/record_format.cpp
    tools/kmrmsi/record_registry.cpp
    tools/kmrmsi/run_judgement.cpp
    tools/kmrmsi/schedule.cpp
    tools/kmrmsi/stand_in.cpp
    tools/kmrmsi/text.cpp
    tools/kmrmsi/win32_host.cpp
    src/security/write_access.cpp
    src/security/path_walk.cpp
    src/security/win32_descriptor.cpp
    tools/kmrmsi/kmrmsi.def
    ${KMR_MSI_RC})
set_source_files_properties(${KMR_MSI_RC} PROPERTIES OBJECT_DEPENDS ${KMR_MSI_LIBRARY})
add_dependencies(KMRMSI KMRINS32)
set_target_properties(KMRMSI PROPERTIES PREFIX "" OUTPUT_NAME KMRMSI SUFFIX ".DLL")
target_include_directories(KMRMSI PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(KMRMSI PRIVATE _WIN32_WINNT=0x0600 UNICODE _UNICODE KMRINS32_NO_PROTOTYPES)
target_compile_options(KMRMSI PRIVATE -fno-exceptions -fno-rtti)
target_link_options(KMRMSI PRIVATE ${KMR_STATIC_RUNTIME} -s -Wl,--kill-at -Wl,--enable-stdcall-fixup
    ${KMR_REPRODUCIBLE_LINK})
target_link_libraries(KMRMSI PRIVATE kmrhostside msi advapi32 kernel32)

# The example engine package, built by wixl in three versions (1.0.0 to 3.0.0: an
# install, an upgrade and a third one for the failing upgrades of the tests),
# once as a 64-bit (x64) package, and once as another product (its own name and
# UpgradeCode, the same engine files); and the example as the 1.2 kit had it,
# which must build unchanged. One folder holds KMRMSI.DLL and the engine's
# files: the stand-in as the engine's installation library (KMRINST.DLL) and
# the language drivers. wixl takes only relative source paths.
find_program(KMR_WIXL wixl REQUIRED)
set(KMR_MSI_BIN ${CMAKE_BINARY_DIR}/msi_bin)
file(GLOB KMR_MSI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/nsis/files/*)
file(GLOB KMR_MSI_DRIVERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/nsis/files/*.RXL)
add_custom_command(OUTPUT ${KMR_MSI_BIN}/KMRMSI.DLL ${KMR_MSI_BIN}/KMRINST.DLL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KMR_MSI_BIN}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:KMRMSI> ${KMR_MSI_BIN}/KMRMSI.DLL
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kmrstub> ${KMR_MSI_BIN}/KMRINST.DLL
    COMMAND ${CMAKE_COMMAND} -E copy ${KMR_MSI_DRIVERS} ${KMR_MSI_BIN}
    DEPENDS KMRMSI kmrstub $<TARGET_FILE:KMRMSI> $<TARGET_FILE:kmrstub> ${KMR_MSI_DRIVERS})
set(KMR_MSI_EXAMPLE ${CMAKE_SOURCE_DIR}/examples/msi)
file(RELATIVE_PATH KMR_MSI_BIN_FROM_EXAMPLE ${KMR_MSI_EXAMPLE} ${KMR_MSI_BIN})
set(KMR_MSI_PACKAGES)
foreach(build 1:x86 2:x86 3:x86 x64:x64 other:x86 1_2:x86)
    string(REPLACE ":" ";" build ${build})
    list(GET build 0 name)
    list(GET build 1 arch)
    set(version ${name})
    set(product)
    set(source ${KMR_MSI_EXAMPLE}/engine_setup.wxs)
    if(arch STREQUAL x64)
        set(version 1)
    elseif(name STREQUAL other)
        set(version 1)
        set(product -D "ProductName=Acme Books" -D "UpgradeCode={B5452092-025C-416B-89D8-5EABFF36DB1D}")
    elseif(name STREQUAL 1_2)
        set(version 1)
        set(source ${CMAKE_SOURCE_DIR}/tests/msi/engine_setup_1_2.wxs)
    endif()
    set(package ${CMAKE_BINARY_DIR}/engine_setup_${name}.msi)
    add_custom_command(OUTPUT ${package}
        COMMAND ${KMR_WIXL} -a ${arch} -D KmrBin=${KMR_MSI_BIN_FROM_EXAMPLE}
                -D KmrEngineSource=${KMR_MSI_BIN_FROM_EXAMPLE} -D EngineVersion=${version}.0.0 ${product}
                -I ${CMAKE_SOURCE_DIR}/include -o ${package} ${source}
        COMMAND bash ${KMR_MSI_EXAMPLE}/wixl_finish.sh ${package}
        WORKING_DIRECTORY ${KMR_MSI_EXAMPLE}
        DEPENDS ${source} ${KMR_MSI_EXAMPLE}/wixl_finish.sh
                ${CMAKE_SOURCE_DIR}/include/kmrins32.wxi ${CMAKE_SOURCE_DIR}/include/kmrins32_files.wxi
                ${KMR_MSI_FILES} ${KMR_MSI_BIN}/KMRMSI.DLL ${KMR_MSI_BIN}/KMRINST.DLL)
    list(APPEND KMR_MSI_PACKAGES ${package})
endforeach()
add_custom_target(msi_packages ALL DEPENDS ${KMR_MSI_PACKAGES})

# The built files themselves: KMRMSI.DLL's exports, imports and the library it
# carries; the package's custom actions and their sequence, and its engine's
# shared files as docs/msi.md lists them; the 1.2 example, built with today's
# include files.
add_test(NAME msi_built_files
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/msi/check_built.sh $<TARGET_FILE:KMRMSI> $<TARGET_FILE:KMRINS32>
            ${CMAKE_BINARY_DIR}/engine_setup_1.msi ${CMAKE_BINARY_DIR}/engine_setup_1_2.msi)
set_tests_properties(msi_built_files PROPERTIES RUN_SERIAL TRUE)
kmr_wine_timeout(msi_built_files 600)
# tests/msi/test_NAME.sh as the ctest wine_msi_NAME, in a fresh prefix of the
# test run's kind; SERIAL: not beside other tests.
function(kmr_msi_scenario name serial)
    add_test(NAME wine_msi_${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/msi/test_${name}.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(wine_msi_${name} PROPERTIES RUN_SERIAL ${serial})
    kmr_wine_timeout(wine_msi_${name} 600)
endfunction()
# The example package run by Wine's msiexec, silently, one scenario per test,
# each in a fresh prefix of its own of the kind that the test run has
# (WINEARCH), so that they run side by side and fail alone: a first install
# (tests/msi/test_install.sh), an upgrade, failing installs that roll back,
# planted look-alikes, an uninstall, the 64-bit package.
foreach(scenario install upgrade rollback planted uninstall x64)
    kmr_msi_scenario(${scenario} FALSE)
endforeach()
# An install whose msiexec is killed inside KmrInstall, then the next install and
# an uninstall.
kmr_msi_scenario(killed_run TRUE)
# What support reads when KMRMSI.DLL refuses a value before any call or the
# library could not write its decision log.
kmr_msi_scenario(support TRUE)
# A repair installs again what the install chose, unless its command line names
# a new value.
kmr_msi_scenario(repair TRUE)
# What the person installing is told for each kind of failure.
kmr_msi_scenario(messages TRUE)
# The engine's shared files across products: the NSIS example and the example
# package over it, two products from the example, one uninstalled, and a 1.2
# package upgraded to the shared files.
kmr_msi_scenario(shared_files TRUE)
# Every limit that KmrSchedule checks, at the limit and one past it.
kmr_msi_scenario(limits TRUE)
