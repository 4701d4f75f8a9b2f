# Shared helpers for the project's targets.

# velmora_add_library(<name> [NO_QT] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library of the listed sources. Includes name their library from the repository root
# (#include "KovCore/link/KovUdpSocketLink.h"); symbols are hidden unless the library's export
# macro marks them.
function(velmora_add_library name)
    cmake_parse_arguments(ARG "NO_QT" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_NO_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    endif()
endfunction()

# velmora_add_qtest(<name> [XVFB] SOURCES ... [LIBS ...] [LABEL unit|integration] [TIMEOUT s])
# One Qt Test executable registered with CTest. Each run gets its own HOME and XDG folders
# (tests/support/isolated.sh) so settings, caches and logs never touch the real ones. XVFB: the
# test needs OpenGL, so it runs on the xcb platform under xvfb-run (tests/support/xvfb.sh); without
# xvfb-run it runs offscreen and has to skip what needs OpenGL.
function(velmora_add_qtest name)
    cmake_parse_arguments(ARG "XVFB" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    set(platform offscreen)
    set(wrapper)
    if(ARG_XVFB)
        find_program(VELMORA_XVFB_RUN xvfb-run)
        if(VELMORA_XVFB_RUN)
            set(platform xcb)
            set(wrapper ${CMAKE_SOURCE_DIR}/tests/support/xvfb.sh)
        endif()
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh ${wrapper} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
        LABELS ${ARG_LABEL}
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# velmora_add_bench(<name> SOURCES ... [LIBS ...])
function(velmora_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
