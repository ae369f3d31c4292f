# tav_add_test(NAME SOURCES src... LIBS lib...)
# One Qt Test executable registered with CTest, run on the offscreen platform in a UTF-8 locale.
function(tav_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test tavrinshel_warnings)
    add_test(NAME ${name} COMMAND ${name})
    # A bound for a hang, not for speed: on a busy machine (CI runs on a developer's, beside
    # builds) the tests that start database and FTP servers take four minutes and more. Qt Test
    # bounds each test function by itself (five minutes unless told): the same bound holds there.
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 1200)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;QTEST_FUNCTION_TIMEOUT=${T_TIMEOUT}000;TAV_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()

# tav_add_fuzzer(NAME SOURCES src... LIBS lib...): a libFuzzer harness, built only with ENABLE_FUZZING.
function(tav_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ENABLE_FUZZING)
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TAV_FUZZERS ${name})
endfunction()
