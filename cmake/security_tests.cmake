# What the actions that run as LocalSystem refuse, and where KMRINS32.DLL loads from.
#
# An installation library that imports a DLL shipped beside it (dependency/beside:
# KMRINST.DLL and KMRDEP.DLL) and a decoy KMRDEP.DLL of another answer
# (dependency/decoy), for the test that the library's own folder is searched first.
set(KMR_DEPENDENCY_DIR ${CMAKE_BINARY_DIR}/dependency)
foreach(copy beside:0 decoy:77)
    string(REPLACE ":" ";" copy ${copy})
    list(GET copy 0 folder)
    list(GET copy 1 answer)
    add_library(kmrdep_${folder} SHARED tests/wine/dependency/kmrdep.cpp)
    target_compile_definitions(kmrdep_${folder} PRIVATE KMRDEP_ANSWER=${answer})
    set_target_properties(kmrdep_${folder} PROPERTIES PREFIX "" OUTPUT_NAME KMRDEP SUFFIX ".DLL"
        RUNTIME_OUTPUT_DIRECTORY ${KMR_DEPENDENCY_DIR}/${folder} ARCHIVE_OUTPUT_DIRECTORY ${KMR_DEPENDENCY_DIR}/${folder})
    target_link_options(kmrdep_${folder} PRIVATE ${KMR_STATIC_RUNTIME} -s)
endforeach()
add_library(kmrinst_dependent SHARED tests/wine/dependency/kmrinst.cpp)
set_target_properties(kmrinst_dependent PROPERTIES PREFIX "" OUTPUT_NAME KMRINST SUFFIX ".DLL"
    RUNTIME_OUTPUT_DIRECTORY ${KMR_DEPENDENCY_DIR}/beside ARCHIVE_OUTPUT_DIRECTORY ${KMR_DEPENDENCY_DIR}/beside)
target_link_options(kmrinst_dependent PRIVATE ${KMR_STATIC_RUNTIME} -s -Wl,--kill-at)
target_link_libraries(kmrinst_dependent PRIVATE kmrdep_beside)
add_dependencies(test_library_dependency kmrinst_dependent kmrdep_beside kmrdep_decoy)

# The packages of the security tests: the example with a property or a gate
# action added (tests/msi/test_security.sh makes them from engine_setup_N.msi).
add_executable(msi_gate tests/msi/gate.c)
target_link_options(msi_gate PRIVATE ${KMR_STATIC_RUNTIME})
add_test(NAME wine_msi_security
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/msi/test_security.sh ${CMAKE_BINARY_DIR})
set_tests_properties(wine_msi_security PROPERTIES RUN_SERIAL TRUE)
kmr_wine_timeout(wine_msi_security 600)
