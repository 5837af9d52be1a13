# Configures throwaway projects with the graph check: a cycle and a
# LINK_INTERFACE_MULTIPLICITY stop configuration, an acyclic graph passes.
#   cmake -DORV_SOURCE_DIR=... -DORV_WORK_DIR=... -P library_graph_test.cmake

function(try_project name body expect_fail expect_text)
  set(dir ${ORV_WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/sub)
  file(WRITE ${dir}/sub/a.c "int a(void) { return 1; }\n")
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(graph_${name} C)\n"
       "add_subdirectory(sub)\n"
       "include(${ORV_SOURCE_DIR}/cmake/library_graph.cmake)\n"
       "orv_check_library_graph()\n")
  file(WRITE ${dir}/sub/CMakeLists.txt "${body}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_fail AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: configuration passed, a failure was expected")
  endif()
  if(NOT expect_fail AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: configuration failed:\n${err}")
  endif()
  if(expect_text AND NOT err MATCHES "${expect_text}")
    message(FATAL_ERROR "${name}: expected \"${expect_text}\" in:\n${err}")
  endif()
endfunction()

set(libs "add_library(lib_a STATIC a.c)\nadd_library(lib_b STATIC a.c)\nadd_library(lib_c STATIC a.c)\n")

# A private dependency closes the loop just as well as a public one.
try_project(cycle
  "${libs}target_link_libraries(lib_a PUBLIC lib_b)\ntarget_link_libraries(lib_b PRIVATE lib_c)\ntarget_link_libraries(lib_c PUBLIC lib_a)\n"
  TRUE "cycle: lib_a -> lib_b -> lib_c -> lib_a")
try_project(self_loop_through_interface
  "${libs}add_library(umbrella INTERFACE)\ntarget_link_libraries(umbrella INTERFACE lib_a)\ntarget_link_libraries(lib_a PRIVATE umbrella)\n"
  TRUE "cycle: lib_a -> umbrella -> lib_a")
try_project(multiplicity
  "${libs}target_link_libraries(lib_a PUBLIC lib_b)\nset_property(TARGET lib_a PROPERTY LINK_INTERFACE_MULTIPLICITY 3)\n"
  TRUE "lib_a sets LINK_INTERFACE_MULTIPLICITY")
try_project(diamond
  "${libs}add_library(lib_d STATIC a.c)\ntarget_link_libraries(lib_a PUBLIC lib_b PRIVATE lib_c)\ntarget_link_libraries(lib_b PRIVATE lib_d)\ntarget_link_libraries(lib_c PUBLIC lib_d)\nadd_executable(app a.c)\ntarget_link_libraries(app PRIVATE lib_a lib_d)\n"
  FALSE "")
