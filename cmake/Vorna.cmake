# Shared helpers for the source folders, tests and benchmarks.

# An optional precompiled header shared by every target. Off by default:
# with GCC 12 and Qt 6.4 even this small set gives a header of over 100 MB
# that every file maps in, and a clean build takes about half as much CPU
# time again as without it (8 against 12 CPU minutes, measured).
set(VORNA_PCH_HEADERS <QObject> <QString> <QStringList> <QList> <QHash> <QByteArray> <QVariant>)
option(VORNA_PCH "Use the shared precompiled header" OFF)
add_library(vorna_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_link_libraries(vorna_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
if(VORNA_PCH)
    target_precompile_headers(vorna_pch PRIVATE ${VORNA_PCH_HEADERS})
endif()
set_target_properties(vorna_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)

# vorna_library(<name> [LIBS ...]): a static library of every .cpp/.h in the
# current folder, named vorna_<name>, with precompiled Qt headers.
function(vorna_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                      ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    add_library(vorna_${name} STATIC ${srcs})
    target_include_directories(vorna_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(vorna_${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_LIBS})
    set_target_properties(vorna_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(VORNA_PCH)
        target_precompile_headers(vorna_${name} REUSE_FROM vorna_pch)
    endif()
endfunction()

# vorna_plugin(<name> [LIBS ...]): a plugin of every .cpp/.h in the current
# folder, vorna_<name>.so in the plugins folder beside the executable, loaded
# by the program at first use (src/app/programplugins.h). It links Qt and
# the LIBS only, never a library of ours (it would hold a second copy of
# their state): what it needs of the program comes through the interface
# headers in src/app. Copies go beside the tests and the benchmarks, whose
# executables look for their plugins the same way.
function(vorna_plugin name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(target vorna_${name})
    add_library(${target} MODULE ${srcs})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/app)
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_LIBS})
    # Anything of the program used by mistake fails the link, not the load.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${VORNA_BIN_DIR}/plugins)
    foreach(dir ${CMAKE_BINARY_DIR}/tests-bin/plugins ${CMAKE_BINARY_DIR}/bench-bin/plugins)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${dir}/
            VERBATIM)
    endforeach()
endfunction()

# vorna_test(<name> SOURCES ... LIBS ... [LABELS ...] [FIXTURES ...] [ENV ...] [XVFB WxHxD]):
# a Qt Test executable registered with CTest, run offscreen; with XVFB, run
# on an Xvfb of its own with a screen of that size (the xcb platform).
function(vorna_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;XVFB" "SOURCES;LIBS;LABELS;FIXTURES;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    # A test is one file and its moc output: nothing to gain from a unity
    # build, and test classes often keep helpers in an anonymous namespace.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS} vorna_test_support)
    target_compile_definitions(${name} PRIVATE
        VORNA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VORNA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
        VORNA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(VORNA_PCH)
        target_precompile_headers(${name} REUSE_FROM vorna_pch)
    endif()
    if(ARG_XVFB)
        add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/xvfb/run-on-xvfb.sh ${ARG_XVFB}
                                      $<TARGET_FILE:${name}>)
        set(env QTWEBENGINE_DISABLE_SANDBOX=1 "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox" ${ARG_ENV})
        list(APPEND ARG_LABELS xvfb)
    else()
        add_test(NAME ${name} COMMAND ${name})
        set(env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
                "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox" ${ARG_ENV})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    if(ARG_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    else()
        set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    endif()
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(ARG_FIXTURES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
endfunction()

# vorna_bench(<name> SOURCES ... LIBS ... [FIXTURES ...] [ENV ...] [TIMEOUT s] [PEER]):
# a benchmark program under bench/, built with everything else and by the
# "benchmarks" target. Its quick run (small inputs, one round, no goal judged:
# "<name> --quick") is a CTest test, <name>_quick, labelled "benchmark", so
# that a benchmark that stops running fails the suite; FIXTURES and ENV are
# those of the peers it needs. The figures come from the full run only.
# PEER: a peer program a benchmark runs, with no quick run of its own.
function(vorna_bench name)
    cmake_parse_arguments(ARG "PEER" "TIMEOUT" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/common)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(benchmarks ${name})
    if(ARG_PEER)
        return()
    endif()
    target_link_libraries(${name} PRIVATE vorna_test_support)
    add_test(NAME ${name}_quick COMMAND ${name} --quick)
    set(env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
            "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox" ${ARG_ENV})
    set_tests_properties(${name}_quick PROPERTIES ENVIRONMENT "${env}" LABELS benchmark)
    if(ARG_TIMEOUT)
        set_tests_properties(${name}_quick PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    else()
        set_tests_properties(${name}_quick PROPERTIES TIMEOUT 120)
    endif()
    if(ARG_FIXTURES)
        set_tests_properties(${name}_quick PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
endfunction()

# Adds every immediate or nested sub-folder of <dir> that has a CMakeLists.txt.
function(vorna_add_subfolders dir)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(l IN LISTS lists)
        get_filename_component(sub ${l} DIRECTORY)
        # only the top-most folder with a CMakeLists.txt is added; it adds its own children
        set(skip FALSE)
        foreach(other IN LISTS lists)
            get_filename_component(osub ${other} DIRECTORY)
            if(NOT osub STREQUAL sub AND sub MATCHES "^${osub}/")
                set(skip TRUE)
            endif()
        endforeach()
        if(NOT skip)
            add_subdirectory(${dir}/${sub})
        endif()
    endforeach()
endfunction()
