# Helpers shared by every folder of the tree.

set(ORV_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
set(ORV_RELAXED_WARNINGS -w)

if(ORV_FUZZ)
  # Instrument the libraries too, so the fuzzer sees their coverage.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(ORV_SANITIZE AND ORV_TSAN)
  message(FATAL_ERROR "ORV_SANITIZE and ORV_TSAN exclude each other")
endif()

if(ORV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# lld links a sanitizer build's binaries in a fraction of the CPU time of
# the default linker.
find_program(ORV_LLD ld.lld)
if((ORV_SANITIZE OR ORV_TSAN) AND ORV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The test builds (ORV_TESTS) precompile the headers most sources include:
# the standard library for the libraries (orv_library_pch, made by
# orv_library_pch() before the first library) and the test framework with
# it for the test binaries (orv_test_pch in tests/support). The release and
# fuzz builds compile without them, so they still catch a source that misses
# an include. GCC takes a precompiled header only into a compilation with
# the same code-generation flags and macros (-Winvalid-pch turns a mismatch
# into an error); -fpch-preprocess lets ccache hash the header it loads.
# clang stamps a precompiled header with its headers' times unless told not
# to, and ccache cannot reuse a result that depends on such a stamp.
set(ORV_PCH_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>
                    $<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>)

# clang writes the absolute paths of its inputs into a precompiled header,
# while ccache keys the header's compile by paths relative to the clone: a
# cached header would name another clone's files, and every source loading it
# fails once that clone is gone. The hosts of the headers compile without
# the cache.
function(orv_pch_host_settings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "")
  endif()
endfunction()

function(orv_library_pch)
  add_library(orv_library_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled_header_host.cpp)
  orv_pch_host_settings(orv_library_pch)
  target_compile_options(orv_library_pch PRIVATE ${ORV_WARNINGS} ${ORV_PCH_OPTIONS})
  target_precompile_headers(orv_library_pch PRIVATE
    <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <map> <memory> <mutex> <sstream> <string> <unordered_map> <utility> <vector>)
endfunction()

# Name of the library of the current folder: its path with "/" as "_",
# "core_engine" shortened to "core" and "game_engine" to "game".
function(orv_folder_target out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "^(tests|bench|fuzz)/" "" rel "${rel}")
  string(REGEX REPLACE "^core_engine" "core" rel "${rel}")
  string(REGEX REPLACE "^game_engine" "game" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# orv_library([SOURCES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [GENERATED ...])
# One static library for the current folder, named by orv_folder_target.
# Without SOURCES it takes every .cpp file of the folder; a folder without
# any is a header-only interface library.
function(orv_library)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;GENERATED" ${ARGN})
  orv_folder_target(name ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES AND NOT A_GENERATED)
    # A folder of headers only: an interface library that carries the include
    # path and passes its dependencies on.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_DEPS} ${A_PRIVATE_DEPS})
    set(ORV_LAST_TARGET ${name} PARENT_SCOPE)
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES} ${A_GENERATED})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  if(TARGET orv_library_pch)
    # A library whose dependencies add macros (ncurses' _XOPEN_SOURCE) sets
    # DISABLE_PRECOMPILE_HEADERS instead.
    target_compile_options(${name} PRIVATE ${ORV_PCH_OPTIONS})
    target_precompile_headers(${name} REUSE_FROM orv_library_pch)
  endif()
  if(A_GENERATED)
    set_property(SOURCE ${A_GENERATED} APPEND PROPERTY COMPILE_OPTIONS ${ORV_RELAXED_WARNINGS})
  endif()
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set(ORV_LAST_TARGET ${name} PARENT_SCOPE)
endfunction()

# The sanitizer builds compile test sources without optimisation: they take
# most of the compile time and little of the test run, which is spent in the
# libraries (-O1, as the sanitizers want). ORV_TEST_OPTIMIZE=ON keeps -O1.
option(ORV_TEST_OPTIMIZE "Optimise test sources in the sanitizer builds" OFF)
set(ORV_TEST_OPTIONS "")
if((ORV_SANITIZE OR ORV_TSAN) AND NOT ORV_TEST_OPTIMIZE)
  set(ORV_TEST_OPTIONS -O0)
endif()

# Compile settings of every test binary and of orv_test_pch, which builds
# the precompiled header they all reuse, so that it fits them all.
function(orv_test_compile_settings target)
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS} ${ORV_PCH_OPTIONS} ${ORV_TEST_OPTIONS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
endfunction()

# orv_test([SOURCES ...] [DEPS ...] [THREADS filter] [NO_UNITY]) in
# tests/<folder>: one GoogleTest binary per library, test_<library>, linked
# against that library. Without SOURCES it takes every .cpp file of the
# folder. THREADS is a gtest filter ("Suite.*:Other.Test") naming the tests
# that start or share threads: they carry the CTest label `threads` and run
# again under ThreadSanitizer.
# The sources compile in unity batches of ORV_TEST_UNITY_BATCH, so the test
# framework's templates and our headers they share are compiled once a batch,
# not once a source. A source with compile settings of its own
# (set_property(SOURCE ...), set before or after orv_test in the folder)
# compiles alone, as do those named with orv_test_no_unity. NO_UNITY compiles
# every source of the folder alone. UNITY is the default and still accepted.
set(ORV_TEST_UNITY_BATCH 8)
function(orv_test)
  cmake_parse_arguments(A "UNITY;NO_UNITY" "THREADS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(ORV_TSAN AND A_THREADS)
    orv_thread_test_sources(A_SOURCES "${A_THREADS}" ${A_SOURCES})
  endif()
  orv_folder_target(lib ${CMAKE_CURRENT_SOURCE_DIR})
  set(name test_${lib})
  if(A_NO_UNITY)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name})
    set_property(TARGET ${name} PROPERTY ORV_TEST_SOURCES ${A_SOURCES})
    # At the end of the folder's CMakeLists.txt, once every source property
    # is set.
    # (EVAL: a deferred call expands its arguments only when it runs.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orv_test_unity_sources [[${name}]])")
  endif()
  orv_test_compile_settings(${name})
  target_precompile_headers(${name} REUSE_FROM orv_test_pch)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL orv_test_apply_paths [[${name}]])")
  target_link_libraries(${name} PRIVATE ${lib} orv_test_support ${A_DEPS} GTest::gtest_main)
  set(env ENVIRONMENT "ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(A_THREADS)
    # The ThreadSanitizer build runs only the `threads` tests.
    if(NOT ORV_TSAN)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${A_THREADS}"
                           PROPERTIES ${env})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${A_THREADS}"
                         TEST_LIST ${name}_THREAD_TESTS PROPERTIES ${env} LABELS threads)
    set_property(GLOBAL APPEND PROPERTY ORV_THREAD_TEST_TARGETS ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${env})
  endif()
endfunction()

# orv_thread_test_sources(VAR FILTER SOURCE...): the sources the
# ThreadSanitizer build compiles for a test binary whose `threads` tests
# FILTER names: those that name one of its suites (where a test or an
# instantiation of it is written) and those that define no test (helpers the
# others may use). A suite name with wildcards inside keeps every source.
function(orv_thread_test_sources var filter)
  set(suites "")
  string(REPLACE ":" ";" patterns "${filter}")
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "\\..*" "" suite "${pattern}")
    string(REPLACE "/" ";" parts "${suite}")
    foreach(part IN LISTS parts)
      string(REGEX REPLACE "\\*$" "" part "${part}")
      if(NOT part MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        set(${var} ${ARGN} PARENT_SCOPE)
        return()
      endif()
      list(APPEND suites ${part})
    endforeach()
  endforeach()
  list(JOIN suites "|" names)
  set(kept "")
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS ${path})
      list(APPEND kept ${src})
      continue()
    endif()
    file(READ ${path} text)
    if(NOT text MATCHES "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\("
       OR text MATCHES "(^|[^A-Za-z0-9_])(${names})")
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# Adds the sources of test binary NAME, the plain .cpp ones in unity batches.
# Our own unity sources rather than CMake's UNITY_BUILD, whose includes are
# absolute: __FILE__ in every assertion would name the clone's folder, and
# each fresh clone would miss the compiler cache. Included by their path in
# the tree, the sources keep the relative names that ccache gives them alone.
function(orv_test_unity_sources name)
  get_target_property(sources ${name} ORV_TEST_SOURCES)
  set(batch "")
  set(batches 0)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE)
    set(own FALSE)
    foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
              SKIP_PRECOMPILE_HEADERS GENERATED ORV_NO_UNITY)
      get_source_file_property(v ${src} ${p})
      if(v)
        set(own TRUE)
      endif()
    endforeach()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    if(own OR NOT rel MATCHES "\\.cpp$" OR rel MATCHES "^\\.\\./")
      target_sources(${name} PRIVATE ${src})
      continue()
    endif()
    list(APPEND batch ${rel})
    list(LENGTH batch n)
    if(n EQUAL ORV_TEST_UNITY_BATCH)
      orv_test_unity_batch(${name} ${batches} ${batch})
      math(EXPR batches "${batches} + 1")
      set(batch "")
    endif()
  endforeach()
  if(batch)
    orv_test_unity_batch(${name} ${batches} ${batch})
  endif()
endfunction()

# orv_test_no_unity(SOURCE ...) in tests/<folder>: these sources compile
# alone, out of the unity batches: they share helper names (in anonymous
# namespaces, say) with other sources of the folder.
function(orv_test_no_unity)
  set_source_files_properties(${ARGN} PROPERTIES ORV_NO_UNITY ON)
endfunction()

function(orv_test_unity_batch name index)
  set(includes "")
  foreach(rel IN LISTS ARGN)
    string(APPEND includes "#include \"${rel}\"\n")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/${rel})
  endforeach()
  set(unity ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity_${index}.cpp)
  file(CONFIGURE OUTPUT ${unity} CONTENT "${includes}")
  target_sources(${name} PRIVATE ${unity})
  # GCC takes the included sources for headers and warns of fixtures in
  # anonymous namespaces, which are right in a source compiled once.
  set_property(SOURCE ${unity} APPEND PROPERTY COMPILE_OPTIONS
               $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# orv_test_path(SOURCE NAME PATH) in tests/<folder>: defines NAME, for the
# folder's test binary, as the file PATH: a path of the source tree or of
# this build becomes a call of tests/support/test_paths.h with the path
# relative to it, any other path (a system font, or none) the string
# itself. The compile commands then name no clone's folder, so the sources
# keep the precompiled header and the compiler cache in a fresh clone.
# SOURCE, the source that uses it, still compiles alone: these sources were
# written to, and their helpers' names were never checked against their
# folder's others.
function(orv_test_path source name path)
  orv_test_no_unity(${source})
  set(in_build FALSE)
  set(in_source FALSE)
  if(NOT path STREQUAL "")
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_source)
  endif()
  if(in_build)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${path})
    set(value "orv_test_build_path(\"${rel}\")")
  elseif(in_source)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    set(value "orv_test_source_path(\"${rel}\")")
  else()
    set(value "\"${path}\"")
  endif()
  get_property(defined DIRECTORY PROPERTY ORV_TEST_PATHS)
  foreach(item IN LISTS defined)
    if(item MATCHES "^${name}=" AND NOT item STREQUAL "${name}=${value}")
      message(FATAL_ERROR "orv_test_path: ${name} names two paths in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY ORV_TEST_PATHS "${name}=${value}")
endfunction()

# At the end of a test folder's CMakeLists.txt: its orv_test_path names on
# its test binary.
function(orv_test_apply_paths name)
  get_property(paths DIRECTORY PROPERTY ORV_TEST_PATHS)
  if(paths)
    list(REMOVE_DUPLICATES paths)
    target_compile_definitions(${name} PRIVATE ${paths})
  endif()
endfunction()

# orv_fuzz_target(NAME SOURCES ... DEPS ...) in fuzz/NAME/: with ORV_FUZZ a
# libFuzzer binary, otherwise a replay binary that CTest runs over the seed
# corpus in fuzz/NAME/corpus, with the replay main compiled once in
# fuzz/support.
function(orv_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  # A replay binary's own sources are test code (ORV_TEST_OPTIONS), and
  # compile as test sources do, with the tests' precompiled header.
  if(NOT ORV_FUZZ)
    target_compile_options(${target} PRIVATE ${ORV_TEST_OPTIONS})
    if(TARGET orv_test_pch)
      target_compile_options(${target} PRIVATE ${ORV_PCH_OPTIONS})
      target_precompile_headers(${target} REUSE_FROM orv_test_pch)
    endif()
  endif()
  if(ORV_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${target} PRIVATE orv_fuzz_replay_main)
    if(ORV_TESTS)
      add_test(NAME fuzz_replay.${name}
               COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    endif()
  endif()
endfunction()

# orv_bench(NAME SOURCES ... DEPS ... [RATIOS]) in bench/NAME/. With RATIOS
# the binary runs repetitions by default and prints, after the runs, the
# ratio of each of our medians to its anchor's (bench/support).
function(orv_bench name)
  cmake_parse_arguments(A "RATIOS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(bench_${name} PRIVATE ${ORV_WARNINGS})
  if(A_RATIOS)
    target_link_libraries(bench_${name} PRIVATE ${A_DEPS} orv_bench_support benchmark::benchmark)
  else()
    target_link_libraries(bench_${name} PRIVATE ${A_DEPS} benchmark::benchmark
                                                benchmark::benchmark_main)
  endif()
endfunction()

# orv_tolua_package(OUT_VAR NAME PKG [DEPENDS file...]) generates
# tolua_NAME.cpp/.h from the package file PKG (and every .pkg beside it,
# pulled in by $pfile) at build time, from the package's folder, so $pfile
# paths are relative to it. DEPENDS names the $pfile children that live in
# other folders (relative to this one), so a change to a shared fragment
# regenerates every package that includes it. The
# generator exits 0 on a parse error without writing, so the old output is
# removed first and a missing output fails the build. The generator runs with
# the shared hooks (tolua_hooks.lua: type-name order, classless collectors,
# container checks); generated sources get the prelude as a forced include
# and relaxed warnings.
set(ORV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(ORV_SCRIPTING_DIR ${CMAKE_CURRENT_LIST_DIR}/../core_engine/misc/scripting
                       ABSOLUTE)
set(ORV_TOLUA_HOOKS ${ORV_SCRIPTING_DIR}/tolua_hooks.lua)
set(ORV_TOLUA_PRELUDE ${ORV_SCRIPTING_DIR}/tolua_prelude.h)
function(orv_tolua_package out_var name pkg)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  set(shared_deps "")
  foreach(dep IN LISTS A_DEPENDS)
    get_filename_component(dep ${dep} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND shared_deps ${dep})
  endforeach()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/tolua_${name}.cpp)
  set(hdr ${CMAKE_CURRENT_BINARY_DIR}/tolua_${name}.h)
  # Lua data files of the folder feed tolua_constant_table.
  file(GLOB_RECURSE pkg_deps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.pkg
       ${CMAKE_CURRENT_SOURCE_DIR}/*.lua)
  add_custom_command(
    OUTPUT ${src} ${hdr}
    COMMAND ${CMAKE_COMMAND} -E remove -f ${src} ${hdr}
    COMMAND ${TOLUAPP_EXECUTABLE} -L ${ORV_TOLUA_HOOKS} -n ${name} -o ${src} -H ${hdr} ${pkg}
    COMMAND ${CMAKE_COMMAND} -DORV_FILES=${src}$<SEMICOLON>${hdr}
            -P ${ORV_CMAKE_DIR}/require_files.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DEPENDS ${pkg_deps} ${shared_deps} ${ORV_TOLUA_HOOKS} ${ORV_CMAKE_DIR}/require_files.cmake
    COMMENT "Generating bindings ${name} from ${pkg}"
    VERBATIM)
  set_source_files_properties(${src} PROPERTIES
    GENERATED TRUE
    COMPILE_OPTIONS "-w;-include;${ORV_TOLUA_PRELUDE}"
    SKIP_PRECOMPILE_HEADERS ON)
  set(${out_var} ${src} PARENT_SCOPE)
endfunction()

# orv_scripts_archive(NAME SOURCE_DIR dir PREFIX prefix ARCHIVE path
#                     DIGEST_HEADER relative-path DIGEST_NAME identifier)
# Packs every file below SOURCE_DIR but its CMakeLists.txt into the zip
# ARCHIVE at build time, each entry named PREFIX/relative path, through our
# own deterministic writer (tools/internal/scripts_archive): the same files
# give the same bytes however they were touched. Then writes the archive's
# MD5 digest text as the string constant DIGEST_NAME into DIGEST_HEADER,
# relative to ${CMAKE_BINARY_DIR}/generated. Makes the target NAME, built
# by default, and the interface library NAME_digest, which gives that
# header's include folder and builds the archive before whatever links it.
function(orv_scripts_archive name)
  cmake_parse_arguments(A "" "SOURCE_DIR;PREFIX;ARCHIVE;DIGEST_HEADER;DIGEST_NAME" "" ${ARGN})
  file(GLOB_RECURSE files RELATIVE ${A_SOURCE_DIR} CONFIGURE_DEPENDS ${A_SOURCE_DIR}/*)
  list(REMOVE_ITEM files CMakeLists.txt)
  list(SORT files)
  set(inputs "")
  foreach(f IN LISTS files)
    list(APPEND inputs ${A_SOURCE_DIR}/${f})
  endforeach()
  set(root ${CMAKE_BINARY_DIR}/generated)
  set(header ${root}/${A_DIGEST_HEADER})
  get_filename_component(archive_dir ${A_ARCHIVE} DIRECTORY)
  add_custom_command(
    OUTPUT ${A_ARCHIVE}
    # A byproduct: rewritten only when the digest changes, and then only
    # what includes it is compiled again.
    BYPRODUCTS ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${archive_dir}
    COMMAND $<TARGET_FILE:orvane_pack_scripts> ${A_ARCHIVE} ${A_SOURCE_DIR} "${A_PREFIX}" ${files}
    COMMAND ${CMAKE_COMMAND} -DORV_ARCHIVE=${A_ARCHIVE} -DORV_HEADER=${header}
            -DORV_NAME=${A_DIGEST_NAME} -P ${ORV_CMAKE_DIR}/scripts_digest.cmake
    DEPENDS ${inputs} orvane_pack_scripts ${ORV_CMAKE_DIR}/scripts_digest.cmake
    COMMENT "Packing the scripts archive ${A_ARCHIVE}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${A_ARCHIVE})
  add_library(${name}_digest INTERFACE)
  target_include_directories(${name}_digest INTERFACE ${root})
  add_dependencies(${name}_digest ${name})
endfunction()
