# Shared compile settings and the test helper.

# Builds every target with a sanitizer; scripts/test-sanitizers uses its own build folder for each.
#   address: AddressSanitizer and UndefinedBehaviorSanitizer (undefined behaviour fails the test)
#   thread:  ThreadSanitizer
set(QUILLMERE_SANITIZER "" CACHE STRING "Sanitizer of every target: address, thread or empty")
set_property(CACHE QUILLMERE_SANITIZER PROPERTY STRINGS "" address thread)
if(QUILLMERE_SANITIZER STREQUAL "address")
    set(_sanitizerFlags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(QUILLMERE_SANITIZER STREQUAL "thread")
    set(_sanitizerFlags -fsanitize=thread)
elseif(NOT QUILLMERE_SANITIZER STREQUAL "")
    message(FATAL_ERROR "QUILLMERE_SANITIZER must be address, thread or empty")
endif()
# Sanitized programs run several times slower, so their tests get as many times longer.
set(QUILLMERE_TEST_TIMEOUT_FACTOR 1)
if(_sanitizerFlags)
    add_compile_options(${_sanitizerFlags} -fno-omit-frame-pointer)
    add_link_options(${_sanitizerFlags})
    set(QUILLMERE_TEST_TIMEOUT_FACTOR 4)
endif()

add_library(quillmere_warnings INTERFACE)
# A switch over an enumeration that leaves one of its enumerators out does not compile: mappings
# between enumerations (the controller's forwards of its collaborators' properties) are switches.
target_compile_options(quillmere_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror=switch)

# The coroutine rules that the compiler checks in the app's own code (tests may drop a task on
# purpose): a QCoro::Task is [[nodiscard]], so a task dropped without a scope fails the build.
add_library(quillmere_coroutine_rules INTERFACE)
target_compile_options(quillmere_coroutine_rules INTERFACE
    "SHELL:-include ${PROJECT_SOURCE_DIR}/src/core/async/TaskIsNodiscard.h"
    -Werror=unused-result)

# Strict Qt for every target that uses Qt.
add_library(quillmere_strict_qt INTERFACE)
target_compile_definitions(quillmere_strict_qt INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)
target_link_libraries(quillmere_strict_qt INTERFACE quillmere_warnings)

# quillmere_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#                    [ARGS <arguments...>])
# Builds a QtTest executable into build/tests and registers it with CTest, run with ARGS. Tests
# find the built programs through QUILLMERE_BIN_DIR and run without a display unless they start Xvfb.
# Each test gets a data folder of its own, so none writes beside the built app. Each test is
# also labelled with its layer, the first folder under tests/ (core, platform, ui, app, e2e),
# which the sanitizer runs select by.
function(quillmere_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test quillmere_strict_qt ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
        QUILLMERE_BIN_DIR="${QUILLMERE_BIN_DIR}"
        QUILLMERE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(WIN32)
        # Under Wine a test's own output does not reach ctest's pipe; it goes into a file,
        # which scripts/test-windows reads.
        add_test(NAME ${name}
            COMMAND ${name} -o ${CMAKE_BINARY_DIR}/test-results/${name}.txt,txt ${ARG_ARGS})
        # Any test may reach the app's logon task: it finds the tests' schtasks.exe beside it,
        # never the machine's (tests/support).
        add_dependencies(${name} fake_schtasks)
    else()
        add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${QUILLMERE_TEST_TIMEOUT_FACTOR}")
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" layer "${folder}")
    set(labels ${layer} ${ARG_LABELS})
    list(REMOVE_DUPLICATES labels)
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${labels}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=;LANGUAGE=;QUILLMERE_DATA_DIR=${CMAKE_BINARY_DIR}/test-data/${name}")
endfunction()
