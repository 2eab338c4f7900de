# Holds the pipe to a program's standard input open, writing nothing, and
# waits up to 20 seconds for the file OUT to hold the bytes of EXPECTED;
# then marks their arrival with the file OUT.arrived. For run.cmake's
# stdin-open.
#
# usage: cmake -D expected=EXPECTED -D out=OUT -P hold-stdin.cmake
file(READ ${expected} want HEX)
string(TIMESTAMP now %s UTC)
math(EXPR end "${now} + 20")
while(now LESS end)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  if(EXISTS ${out})
    file(READ ${out} got HEX)
    if(got STREQUAL want)
      file(WRITE ${out}.arrived "")
      break()
    endif()
  endif()
  string(TIMESTAMP now %s UTC)
endwhile()
