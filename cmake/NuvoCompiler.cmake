# Compiler settings shared by every target of the project.

# NUVO_SANITIZE=ON: everything (libraries, programs, tests) is built with the address and
# undefined-behaviour sanitizers, stopping at the first fault. A build folder of its own
# (scripts/test-sanitizers.sh uses build-asan/), clang or GCC.
option(NUVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NUVO_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "NUVO_SANITIZE needs clang or GCC")
    endif()
    # -O1 keeps the instrumented tests quick without losing useful stack traces.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
    # The sanitizer keeps freed memory aside: tests that bound a process's resident memory
    # know not to.
    add_compile_definitions(NUVO_SANITIZED=1)
endif()

add_library(nuvo_compiler_settings INTERFACE)
target_compile_features(nuvo_compiler_settings INTERFACE cxx_std_20)
# Tests may build QStrings from string literals; the product code may not.
target_compile_definitions(nuvo_compiler_settings INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:NUVO_TEST>>,QT_RESTRICTED_CAST_FROM_ASCII,QT_NO_CAST_FROM_ASCII>
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    NUVO_VERSION_TEXT="${PROJECT_VERSION}")
if(MSVC)
    target_compile_options(nuvo_compiler_settings INTERFACE /W4 /utf-8)
else()
    target_compile_options(nuvo_compiler_settings INTERFACE -Wall -Wextra -Wpedantic)
endif()
# NUVO_WERROR=ON (the test scripts and the CI): a warning fails the build.
option(NUVO_WERROR "Treat compiler warnings as errors" OFF)
if(NUVO_WERROR)
    if(MSVC)
        target_compile_options(nuvo_compiler_settings INTERFACE /WX)
    else()
        target_compile_options(nuvo_compiler_settings INTERFACE -Werror)
    endif()
endif()

# A static library of one src/ folder.
function(nuvo_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(compiled ${ARG_SOURCES})
    list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
    if(NOT compiled)
        # A module with headers only so far.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE nuvo_compiler_settings ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC nuvo_compiler_settings ${ARG_LIBS})
endfunction()
