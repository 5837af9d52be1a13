# Runs the binding generator rule in a throwaway project: a changed or merely
# touched child package regenerates the C++, a package with a syntax error
# fails the build and leaves no output, and no file in git is generator output.
# Arguments: ORV_SOURCE_DIR, ORV_WORK_DIR, ORV_GENERATOR.

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(step_rc ${rc} PARENT_SCOPE)
  set(step_out "${out}${err}" PARENT_SCOPE)
endfunction()

# expect(MESSAGE CONDITION...): fails with MESSAGE unless the condition holds.
macro(expect message)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "${message}\n${step_out}")
  endif()
endmacro()

set(src ${ORV_WORK_DIR}/src)
set(bin ${ORV_WORK_DIR}/build)
set(out ${bin}/tolua_sample.cpp)
file(REMOVE_RECURSE ${ORV_WORK_DIR})
file(MAKE_DIRECTORY ${src})
file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(generator_rule NONE)
find_program(TOLUAPP_EXECUTABLE NAMES tolua++5.1 REQUIRED)
include(${ORV_SOURCE_DIR}/cmake/orvane.cmake)
orv_tolua_package(gen sample sample.pkg)
add_custom_target(bindings ALL DEPENDS \${gen})
")
file(WRITE ${src}/sample.pkg "$pfile \"part.pkg\"\n")
file(WRITE ${src}/part.pkg "class Sample {\n  int first();\n};\n")

step(configure ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${ORV_GENERATOR})
expect("configuring the throwaway project failed" step_rc EQUAL 0)
step(build ${CMAKE_COMMAND} --build ${bin})
expect("the first build failed" step_rc EQUAL 0)
file(READ ${out} text)
string(FIND "${text}" "tolua_sample_Sample_first00" at)
expect("the generated source lacks the bound member" NOT at EQUAL -1)

# A changed child package.
file(WRITE ${src}/part.pkg "class Sample {\n  int first();\n  int second();\n};\n")
step(build ${CMAKE_COMMAND} --build ${bin})
expect("the build after a change failed" step_rc EQUAL 0)
file(READ ${out} text)
string(FIND "${text}" "tolua_sample_Sample_second00" at)
expect("a changed child package was not regenerated" NOT at EQUAL -1)

# A touched package.
file(TOUCH ${src}/sample.pkg)
step(build ${CMAKE_COMMAND} --build ${bin})
expect("the build after a touch failed" step_rc EQUAL 0)
string(FIND "${step_out}" "Generating bindings sample" at)
expect("touching the package did not regenerate it" NOT at EQUAL -1)

# A syntax error fails the build, and the old output is gone.
file(WRITE ${src}/part.pkg "class Sample {\n  int first(;\n};\n")
step(build ${CMAKE_COMMAND} --build ${bin})
expect("a package with a syntax error built" NOT step_rc EQUAL 0)
expect("a failed generation left its old output" NOT EXISTS ${out})

# Generated binding code is never committed.
find_program(git NAMES git)
if(git)
  step(grep ${git} -C ${ORV_SOURCE_DIR} grep -l "Generated automatically by tolua[+][+]")
  if(step_rc EQUAL 0)
    message(FATAL_ERROR "generated binding code is tracked by git:\n${step_out}")
  elseif(NOT step_rc EQUAL 1)
    message(STATUS "not a git checkout; the tracked-files check is skipped")
  endif()
endif()
