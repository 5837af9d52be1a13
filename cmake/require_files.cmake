# Fails when any of ORV_FILES is missing (the binding generator reports parse
# errors without failing).
foreach(f IN LISTS ORV_FILES)
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "binding generator wrote no ${f}: see its messages above")
  endif()
endforeach()
