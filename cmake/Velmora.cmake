# Shared helpers for the project's targets.

# velmora_add_library(<name> [NO_QT] [LIBS ...])
# A shared library of every .cpp/.h below the calling folder; headers stay next to their sources,
# so the folder itself is the include root (#include "link/KovUdpSocketLink.h").
function(velmora_add_library name)
    cmake_parse_arguments(ARG "NO_QT" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$|\\.h$")
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(NOT cpps)
        message(STATUS "${name}: no sources yet, not built")
        return()
    endif()
    add_library(${name} SHARED ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
    if(ARG_NO_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    endif()
endfunction()

# velmora_add_qtest(<name> SOURCES ... [LIBS ...] [LABEL unit|integration] [TIMEOUT s])
# One Qt Test executable registered with CTest. Each run gets its own HOME and XDG folders
# (tests/support/isolated.sh) so settings, caches and logs never touch the real ones.
function(velmora_add_qtest name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
        LABELS ${ARG_LABEL}
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# velmora_add_bench(<name> SOURCES ... [LIBS ...])
function(velmora_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
