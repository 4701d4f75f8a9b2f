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

# QtTest without the build and source folders Qt6::Test defines into every test's compile: they
# are absolute paths, so no test compiled in one clone was ever reused from the compiler cache in
# another. They only serve QFINDTESTDATA, which the tests do not use.
if(NOT TARGET VelmoraQtTest)
    add_library(VelmoraQtTest INTERFACE)
    target_link_libraries(VelmoraQtTest INTERFACE $<TARGET_LINKER_FILE:Qt6::Test> Qt6::Core)
    target_include_directories(VelmoraQtTest SYSTEM INTERFACE
        $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(VelmoraQtTest INTERFACE QT_TESTLIB_LIB)
endif()

# --- moc for test programs and benchmarks ------------------------------------------------------
# AUTOMOC's scan and book-keeping and the all but empty source it adds cost a test program about
# a CPU-second, twice what moc itself takes, and each build has two hundred. Their sources follow
# one pattern, so their targets run moc directly: a source with Q_OBJECT ends in
# #include "<its name>.moc", and a header with Q_OBJECT is listed among the sources (or sits beside
# a source of the same name) and gets a moc_<name>.cpp compiled in. A target whose sources need
# more than that keeps AUTOMOC. Which sources need moc is read when CMake configures; moc's
# dependency file brings the headers it read, so editing one of them runs it again.

# The compiler's own macros under the build's flags, read once per build: moc sees the same
# __cplusplus, NDEBUG and sanitizer macros as the compiles of the test programs.
function(_velmora_moc_predefs out)
    set(file ${CMAKE_BINARY_DIR}/moc/moc_predefs.h)
    get_property(done GLOBAL PROPERTY VELMORA_MOC_PREDEFS_DONE)
    if(NOT done)
        string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
        separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
        get_directory_property(options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
        execute_process(
            COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${options} ${VELMORA_TEST_COMPILE_OPTIONS}
                ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION} ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
                -dM -E -x c++ /dev/null
            OUTPUT_VARIABLE macros
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "The compiler did not list its predefined macros for moc")
        endif()
        # Written only when they change, so that configuring again does not run every moc again.
        file(WRITE ${file}.new "${macros}")
        file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
        file(REMOVE ${file}.new)
        set_property(GLOBAL PROPERTY VELMORA_MOC_PREDEFS_DONE ON)
    endif()
    set(${out} ${file} PARENT_SCOPE)
endfunction()

# One moc run: <src> to <out>, with <target>'s macros and include folders. moc names the output in
# its dependency file as ninja does, so the file is taken as it stands instead of through a
# rewriting step that would cost a CMake process per run.
cmake_policy(PUSH)
cmake_policy(SET CMP0116 OLD)
function(_velmora_moc_command target src out)
    _velmora_moc_predefs(predefs)
    set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    # Not the folder moc writes to: moc would read its last output where the source includes it.
    set(includes "$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,EXCLUDE,/${target}_moc$>")
    # The compiler's own folders too, but not the C++ library's: it declares nothing moc reads,
    # and parsing it was three quarters of moc's time on a test.
    set(implicit)
    foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
        if(NOT dir MATCHES "/c\\+\\+/")
            list(APPEND implicit -I${dir})
        endif()
    endforeach()
    file(RELATIVE_PATH rule ${CMAKE_BINARY_DIR} ${out})
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${src})
    add_custom_command(OUTPUT ${out}
        COMMAND Qt6::moc --include ${predefs}
            "$<$<BOOL:${defines}>:-D$<JOIN:$<REMOVE_DUPLICATES:${defines}>,;-D>>"
            "$<$<BOOL:${includes}>:-I$<JOIN:$<REMOVE_DUPLICATES:${includes}>,;-I>>"
            ${implicit}
            --output-dep-file --dep-file-path ${out}.d --dep-file-rule-name ${rule}
            -o ${out} ${src}
        DEPENDS ${src} ${predefs} Qt6::moc
        DEPFILE ${out}.d
        COMMENT "Running moc on ${shown} for ${target}"
        COMMAND_EXPAND_LISTS
        VERBATIM)
endfunction()
cmake_policy(POP)

function(_velmora_moc target)
    get_target_property(dir ${target} SOURCE_DIR)
    set(srcs)
    set(headers)
    foreach(src ${ARGN})
        get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
        if(NOT EXISTS ${path} OR NOT path MATCHES "\\.(cpp|h)$")
            continue()
        endif()
        if(path MATCHES "\\.cpp$")
            list(APPEND srcs ${path})
            string(REGEX REPLACE "\\.cpp$" ".h" companion ${path})
            if(EXISTS ${companion})
                list(APPEND headers ${companion})
            endif()
        else()
            list(APPEND headers ${path})
        endif()
    endforeach()
    set(macro "^[ \t]*(Q_OBJECT|Q_GADGET|Q_GADGET_EXPORT|Q_NAMESPACE|Q_NAMESPACE_EXPORT)([^A-Za-z0-9_]|$)")
    set(jobs)
    foreach(src ${srcs})
        get_filename_component(base ${src} NAME_WE)
        file(STRINGS ${src} classes REGEX "${macro}")
        file(STRINGS ${src} mocs REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*(\\.moc|moc_[^\">]*)[\">]")
        if(mocs STREQUAL "" AND classes STREQUAL "")
            continue()
        endif()
        if(NOT mocs MATCHES "^[ \t]*#[ \t]*include[ \t]*\"${base}\\.moc\"$" OR classes STREQUAL "")
            return()   # another pattern: AUTOMOC stays on
        endif()
        list(APPEND jobs ${src} ${base}.moc)
    endforeach()
    list(REMOVE_DUPLICATES headers)
    foreach(header ${headers})
        file(STRINGS ${header} classes REGEX "${macro}")
        if(NOT classes STREQUAL "")
            get_filename_component(base ${header} NAME_WE)
            list(APPEND jobs ${header} moc_${base}.cpp)
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    if(NOT jobs)
        return()
    endif()
    get_target_property(bin ${target} BINARY_DIR)
    set(out_dir ${bin}/${target}_moc)
    target_include_directories(${target} PRIVATE ${out_dir})
    while(jobs)
        list(POP_FRONT jobs src name)
        _velmora_moc_command(${target} ${src} ${out_dir}/${name})
        # In the target's sources so that its objects compile after moc; a .moc is only included.
        target_sources(${target} PRIVATE ${out_dir}/${name})
    endwhile()
endfunction()


# Most tests spend their time waiting on timers, peers and deadlines (the optimized suite uses a
# seventh of the CPU time it takes), so scripts/test.sh runs this many tests per core at once.
# A test that keeps a core busy asks for a core's share of CTest's slots, and one that judges how
# long something took for half of one, so that neither waits for a core behind the others.
set(VELMORA_TESTS_PER_CORE 4)

# velmora_add_qtest(<name> [XVFB] [BUSY|TIMED] SOURCES ... [LIBS ...] [LABEL unit|integration]
#                   [TIMEOUT s])
# One Qt Test executable registered with CTest. Each run gets its own HOME and XDG folders
# (tests/support/isolated.sh) so settings, caches and logs never touch the real ones. XVFB: the
# test needs OpenGL, so it runs on the xcb platform under xvfb-run (tests/support/xvfb.sh); without
# xvfb-run it runs offscreen and has to skip what needs OpenGL. BUSY: the test keeps a core busy
# for much of its run. TIMED: it judges an elapsed time or a stall against an upper bound.
function(velmora_add_qtest name)
    cmake_parse_arguments(ARG "XVFB;BUSY;TIMED" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE VelmoraQtTest ${ARG_LIBS})
    target_compile_options(${name} PRIVATE ${VELMORA_TEST_COMPILE_OPTIONS})
    _velmora_moc(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES VELMORA_QTEST ON)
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
    if(ARG_BUSY)
        set_tests_properties(${name} PROPERTIES PROCESSORS ${VELMORA_TESTS_PER_CORE})
    elseif(ARG_TIMED)
        math(EXPR half "${VELMORA_TESTS_PER_CORE} / 2")
        set_tests_properties(${name} PROPERTIES PROCESSORS ${half})
    endif()
endfunction()

# velmora_add_bench(<name> SOURCES ... [LIBS ...])
function(velmora_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
    _velmora_moc(${name} ${ARG_SOURCES})
endfunction()

# --- Precompiled headers -----------------------------------------------------------------------
# Parsing the Qt and JSON headers was most of the compile of a small source and seconds of every
# test program. One precompiled copy of them serves every target built with the same flags. GCC
# takes a precompiled header only where the command-line macros it was built with are all defined
# the same way, and where no macro defined on top of them is read by the headers in it: so the
# hosts define no module macros (QT_WIDGETS_LIB and the like differ between targets), and a target
# gets a copy only when it sees QtCore's own macros (QT_CORE_LIB, QT_NO_DEBUG). Hosts differ where
# their users' flags differ (hidden symbols for the libraries, the test programs' own options), and
# the widget headers go only to targets that link widgets.
# The test programs' hosts hold QtTest as well, whose headers read the module macros of QtWidgets,
# QtGui and QtNetwork (they add the widget, GUI and network helpers): a test host defines those of
# them its users define, from the same Qt targets, and is named after them, so every test finds
# the host of its own set (clang would take a host of another set without a word, and parse the
# helpers wrongly).
option(VELMORA_PCH "Precompile the Qt and JSON headers" ON)
# Unity builds: a library's sources are compiled 32 to a unit, so the Qt and JSON templates they
# share are instantiated and optimised once per unit instead of once per source, which cut the
# libraries' compile to a third (eight to a unit took a sixth longer; a unit needs up to 1.5 GB).
# A source that defines a file-local name another source of its library defines too is compiled
# on its own (cmake/VelmoraUnityAlone.cmake).
# -DVELMORA_UNITY=OFF compiles every source on its own, for quicker rebuilds while editing one.
option(VELMORA_UNITY "Compile the libraries' sources in unity batches" ON)
set(VELMORA_UNITY_BATCH 32 CACHE STRING "Sources in one unity unit")
include(${CMAKE_CURRENT_LIST_DIR}/VelmoraUnityAlone.cmake)

# Clang loads a precompiled header with -include-pch alone. CMake also names the header's
# absolute path after it, as a -Xclang argument that ccache does not make relative, which would
# key every source that loads the header to its clone's folder.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
endif()

function(_velmora_pch_host host)
    cmake_parse_arguments(ARG "HIDDEN;WIDGETS;TEST" "" "OPTIONS;MODULES" ${ARGN})
    set(src ${CMAKE_BINARY_DIR}/pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the shared precompiled header and nothing else.\n")
    add_library(${host} OBJECT ${src})
    set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    if(ARG_HIDDEN)
        set_target_properties(${host} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    target_compile_options(${host} PRIVATE ${ARG_OPTIONS})
    target_link_libraries(${host} PRIVATE Qt6::Core)
    set(headers <QtCore> <QtNetwork> <nlohmann/json.hpp>)
    set(libs Qt6::Network nlohmann_json::nlohmann_json)
    if(ARG_WIDGETS)
        list(APPEND headers <QtWidgets>)
        list(APPEND libs Qt6::Gui Qt6::Widgets)
    endif()
    foreach(lib ${libs})
        target_include_directories(${host} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    if(ARG_TEST)
        # <QtTest> holds QTest and QSignalSpy; VelmoraQtTest keeps the test folders' paths out.
        list(APPEND headers <QtTest>)
        target_link_libraries(${host} PRIVATE VelmoraQtTest ${ARG_MODULES})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
endfunction()

# The targets whose usage requirements reach <target>'s compiles: its own link libraries and what
# they pass on to their users, imported ones included.
function(_velmora_usage_closure out target)
    get_target_property(libs ${target} LINK_LIBRARIES)
    set(seen)
    while(libs)
        list(POP_FRONT libs lib)
        if(lib MATCHES "\\$<" OR NOT TARGET ${lib} OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${lib})
        get_target_property(passed ${lib} INTERFACE_LINK_LIBRARIES)
        if(passed)
            list(APPEND libs ${passed})
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_velmora_targets_in out dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _velmora_targets_in(more ${sub})
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_velmora_unity_builds targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(SHARED|STATIC)_LIBRARY$")
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
        endif()
    endforeach()
    foreach(src ${VELMORA_UNITY_ALONE})
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${src} TARGET_DIRECTORY ${targets}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()

# velmora_speed_up_builds(): called once, after every target is defined.
function(velmora_speed_up_builds)
    _velmora_targets_in(targets ${CMAKE_SOURCE_DIR})
    if(VELMORA_UNITY)
        _velmora_unity_builds("${targets}")
    endif()
    if(NOT VELMORA_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
        return()
    endif()
    # ccache finds GCC's precompiled header through this marker when it runs the preprocessor;
    # clang's must carry no time stamp for ccache to take the sources that load it.
    set(ccache_pch $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess> $<$<CXX_COMPILER_ID:Clang>:-Xclang -fno-pch-timestamp>)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^velmora_pch_")
            continue()
        endif()
        _velmora_usage_closure(closure ${target})
        # Flags from pkg-config may define macros the system headers read (libmpv's _REENTRANT);
        # its targets are seen only from the folder that found them, so the names are matched.
        get_target_property(own ${target} LINK_LIBRARIES)
        if(NOT "Qt6::Core" IN_LIST closure OR "${own};${closure}" MATCHES "(^|;)PkgConfig::")
            continue()
        endif()
        get_target_property(test ${target} VELMORA_QTEST)
        get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
        set(args)
        if(test)
            set(host velmora_pch_test)
            set(args TEST OPTIONS ${VELMORA_TEST_COMPILE_OPTIONS})
        elseif(visibility STREQUAL "hidden")
            set(host velmora_pch_lib)
            set(args HIDDEN)
        else()
            set(host velmora_pch_exe)
        endif()
        # The widget headers only where widgets are linked: they turn qApp into a QApplication.
        if("Qt6::Widgets" IN_LIST closure)
            string(APPEND host _widgets)
            list(APPEND args WIDGETS)
        endif()
        if(test)
            # The modules whose macros QtTest's headers read.
            set(modules)
            foreach(module Gui Network)
                if("Qt6::${module}" IN_LIST closure)
                    string(TOLOWER ${module} lower)
                    string(APPEND host _${lower})
                    list(APPEND modules Qt6::${module})
                endif()
            endforeach()
            if("Qt6::Widgets" IN_LIST closure)
                list(APPEND modules Qt6::Widgets)
            endif()
            list(APPEND args MODULES ${modules})
        endif()
        if(NOT TARGET ${host})
            _velmora_pch_host(${host} ${args})
            target_compile_options(${host} PRIVATE ${ccache_pch})
            if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CCACHE_PROGRAM)
                # Clang writes the build folder's absolute path into a precompiled header, so a
                # cached one would be refused in another clone: it is built afresh in each, with
                # a path-free sum of its content for the cache to key its users on.
                set_target_properties(${host} PROPERTIES CXX_COMPILER_LAUNCHER
                    "${PROJECT_SOURCE_DIR}/cmake/velmora-pch-sum.sh;${PROJECT_SOURCE_DIR};${PROJECT_BINARY_DIR}")
            endif()
        endif()
        target_precompile_headers(${target} REUSE_FROM ${host})
        target_compile_options(${target} PRIVATE ${ccache_pch})
        get_target_property(automoc ${target} AUTOMOC)
        if(test AND automoc)
            # A test's moc output is mostly empty (the test includes its own): loading the
            # precompiled header would be all its compile.
            get_target_property(dir ${target} BINARY_DIR)
            set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
