# nuvo_add_test(<name> SOURCES ... [LIBS ...] [WIDGETS] [LABELS ...] [TIMEOUT s])
# One Qt Test executable registered with CTest. Widget tests run offscreen.
# NUVO_TEST_DATA_DIR points at tests/data; NUVO_SOURCE_DIR at the source tree.
function(nuvo_add_test name)
    cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE nuvo_compiler_settings Qt6::Test ${ARG_LIBS})
    # Test helpers are included by their folder: "support/...".
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        NUVO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
        NUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        NUVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests NUVO_TEST ON)
    add_test(NAME ${name} COMMAND ${name})
    set(env "QT_QPA_PLATFORM=offscreen")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# nuvo_add_bench(<name> SOURCES ... [LIBS ...]): built, never run by CTest.
function(nuvo_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE nuvo_compiler_settings ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
