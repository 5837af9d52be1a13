# Fails when BINARY needs any of the shared libraries or symbols named:
# a check that a lower layer's test links none of the heavy libraries above.
#   cmake -DBINARY=... -DLIBRARIES="curl;sqlite3;lua" -DSYMBOLS="curl_;sqlite3_;lua_" -P ...
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${BINARY}")
endif()
execute_process(COMMAND nm --undefined-only --dynamic ${BINARY} OUTPUT_VARIABLE undefined
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BINARY}")
endif()
foreach(lib IN LISTS LIBRARIES)
  if(libs MATCHES "lib${lib}[-.0-9a-z+]*\\.so")
    message(FATAL_ERROR "${BINARY} links lib${lib}:\n${libs}")
  endif()
endforeach()
foreach(prefix IN LISTS SYMBOLS)
  if(undefined MATCHES "[ \n]U ${prefix}[A-Za-z0-9_]*")
    message(FATAL_ERROR "${BINARY} needs ${CMAKE_MATCH_0}")
  endif()
endforeach()
