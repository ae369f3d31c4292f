# tav_add_test(NAME SOURCES src... LIBS lib...)
# One Qt Test executable registered with CTest, run on the offscreen platform in a UTF-8 locale.
# The tests that wait longest (servers' time-outs, kills), with their seconds on an idle machine:
# ctest starts the costliest first, so that a run on two cores does not end waiting for one of them
# alone. Without this, a fresh build directory has no costs and starts them in listing order.
set(TAV_TEST_COSTS tst_uploadcommands:300 tst_sjkdatabase:280 tst_crashsafety:170 tst_sjklogin:100
    tst_picsmodule:50 tst_publish:45 tst_form1library:45 tst_walk:35 tst_importmemory:25 tst_ftp:25)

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
    foreach(entry ${TAV_TEST_COSTS})
        string(REPLACE ":" ";" pair "${entry}")
        list(GET pair 0 costed)
        if(costed STREQUAL name)
            list(GET pair 1 cost)
            set_tests_properties(${name} PROPERTIES COST ${cost})
        endif()
    endforeach()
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
