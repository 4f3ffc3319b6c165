# Native build: the logic and its unit tests against the simulated Windows.
option(KMR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KMR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The text helpers and the decision log's writer are part of the logic; the
# Windows side of the log (src/log/win32_*) is the DLL's alone.
file(GLOB KMR_TEXT_LOG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/text/*.cpp ${CMAKE_SOURCE_DIR}/src/log/*.cpp)
list(FILTER KMR_TEXT_LOG_SOURCES EXCLUDE REGEX "/win32_[^/]*$")
list(APPEND KMR_LOGIC_SOURCES ${KMR_TEXT_LOG_SOURCES})
add_library(kmrlogic STATIC ${KMR_LOGIC_SOURCES})
target_include_directories(kmrlogic PUBLIC ${CMAKE_SOURCE_DIR}/src)

file(GLOB KMR_SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sim/*.cpp)
add_library(kmrsim STATIC ${KMR_SIM_SOURCES} ${KMR_HOSTSIDE_SOURCES})
target_link_libraries(kmrsim PUBLIC kmrlogic)
target_include_directories(kmrsim PUBLIC ${CMAKE_SOURCE_DIR}/tests)

# GoogleTest from Debian's source package.
set(KMR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KMR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB KMR_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
# KMRMSI.DLL's decisions (tools/kmrmsi/decisions.h, who may change a path, the
# rollback record's bytes) are written without calls of the system and tested here too.
set(KMR_MSI_LOGIC_SOURCES)
foreach(name record_format record_registry fields calls schedule run_judgement)
    list(APPEND KMR_MSI_LOGIC_SOURCES ${CMAKE_SOURCE_DIR}/tools/kmrmsi/${name}.cpp)
endforeach()
add_executable(unit_tests ${KMR_UNIT_SOURCES} ${KMR_MSI_LOGIC_SOURCES})
target_link_libraries(unit_tests PRIVATE kmrsim GTest::gmock_main)
include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

# The NSIS header's limits and reasons, made from the argument table, follow it.
add_test(NAME nsis_args_table COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}
    -DWORK=${CMAKE_BINARY_DIR}/nsis_args_table -P ${CMAKE_SOURCE_DIR}/tests/nsis/args_table_test.cmake)

# Fuzz targets (clang's libFuzzer), one per tests/fuzz/fuzz_*.cpp; scripts/fuzz.sh runs them.
option(KMR_FUZZ "Build the fuzz targets (needs clang)" OFF)
if(KMR_FUZZ)
    target_compile_options(kmrlogic PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(kmrsim PRIVATE -fsanitize=fuzzer-no-link)
    file(GLOB KMR_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
    add_custom_target(fuzz_all)
    foreach(source ${KMR_FUZZ_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE kmrsim)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzz_all ${name})
    endforeach()
endif()

# Benchmark on the simulated Windows (Google Benchmark from Debian's packages); scripts/bench.sh runs it.
option(KMR_BENCH "Build the benchmark" OFF)
if(KMR_BENCH)
    find_package(benchmark REQUIRED)
    add_executable(bench_sim tests/bench/bench_sim.cpp tests/bench/recording_platform.cpp)
    target_link_libraries(bench_sim PRIVATE kmrsim benchmark::benchmark)
endif()
