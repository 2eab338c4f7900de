# Runs the program once, the way one case names, with nothing but CMake, so
# that the cases run on any host, Windows among them; checks what its user
# sees: the exact bytes on standard output, nothing on standard error, and
# the exit status. Or inspects the program, for linkage and version-resource.
#
# usage: cmake -P run.cmake CASE STDOUT STATUS LISTING COMMAND...
#        cmake -P run.cmake version-resource PROGRAM KEY VALUE...
#        cmake -P run.cmake linkage TOOL PROGRAM ALLOWED [PATTERN | !PATTERN...]
#   STDOUT   what the run must leave on standard output: listing or nothing
#   STATUS   the exit status that the run must end with
#   LISTING  file holding the expected output of a successful run
#   COMMAND  the program, preceded by an emulator when there is one
cmake_minimum_required(VERSION 3.20)

# The words after the script's name.
set(args "")
set(after OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(after)
    list(APPEND args "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "-P")
    set(after ON)
  endif()
endforeach()
list(POP_FRONT args)
list(POP_FRONT args name)
set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.out)

set(failed OFF)
macro(fail message)
  message("${message}")
  set(failed ON)
endmacro()

# run ARG...: runs the command with ARGs, standard output to the file $out.
# Standard error goes to a file too: a pipe would wait for every process
# that holds it, and Wine leaves some for a while after the program ends.
macro(run)
  execute_process(COMMAND ${command} ${ARGN} ${input} OUTPUT_FILE ${out}
    ERROR_FILE ${out}.err RESULT_VARIABLE status)
endmacro()

if(name STREQUAL "version-resource")
  # Each key of the resource is followed, in UTF-16 and past its terminator
  # and padding, by its value and its terminator.
  list(POP_FRONT args program)
  file(READ ${program} hex HEX)
  while(args)
    list(POP_FRONT args key value)
    set(pattern "")
    foreach(text IN ITEMS "${key}" "${value}")
      string(HEX "${text}" text)
      string(REGEX REPLACE "(..)" "\\100" text "${text}")
      string(APPEND pattern "${text}0000(0000)?")
    endforeach()
    if(NOT hex MATCHES "${pattern}")
      fail("${key} is not \"${value}\"")
    endif()
  endwhile()
elseif(name STREQUAL "linkage")
  # The report of objdump -p, or dumpbin /headers /imports: each library it
  # names must match ALLOWED, ignoring case; each PATTERN must match a line,
  # and each !PATTERN no line.
  list(POP_FRONT args tool program allowed)
  if(tool MATCHES "dumpbin")
    execute_process(COMMAND ${tool} /nologo /headers /imports ${program}
      OUTPUT_VARIABLE report RESULT_VARIABLE status)
    set(library "^    ([^ ]+\\.dll)$")
  else()
    execute_process(COMMAND ${tool} -p ${program} OUTPUT_VARIABLE report RESULT_VARIABLE status)
    set(library "^[ \t]*(NEEDED|DLL Name:)[ \t]+([^ \t]+)$")
  endif()
  if(NOT status EQUAL 0)
    fail("${tool} failed")
  endif()
  # One list item a line; brackets and semicolons would split it otherwise.
  string(REGEX REPLACE "[][;]" "_" report "${report}")
  string(REGEX REPLACE "\r?\n" ";" lines "${report}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${library}")
      string(TOLOWER "${CMAKE_MATCH_${CMAKE_MATCH_COUNT}}" needed)
      if(NOT needed MATCHES "^(${allowed})$")
        fail("links ${needed}, which is beyond the C runtime")
      endif()
    endif()
  endforeach()
  foreach(pattern IN LISTS args)
    set(found OFF)
    string(REGEX REPLACE "^!" "" regex "${pattern}")
    foreach(line IN LISTS lines)
      if(line MATCHES "${regex}")
        set(found ON)
      endif()
    endforeach()
    if(pattern MATCHES "^!" AND found)
      fail("a line of the report of ${tool} matches ${regex}")
    elseif(NOT pattern MATCHES "^!" AND NOT found)
      fail("no line of the report of ${tool} matches ${regex}")
    endif()
  endforeach()
else()
  list(POP_FRONT args stdout want_status listing)
  set(command ${args})
  if(stdout STREQUAL "listing")
    set(expected ${listing})
  elseif(stdout STREQUAL "nothing")
    set(expected ${out}.nothing)
    file(WRITE ${expected} "")
  else()
    message(FATAL_ERROR "unknown standard output: ${stdout}")
  endif()

  if(name STREQUAL "no-arguments")
    run()
  elseif(name STREQUAL "one-argument")
    run(one)
  elseif(name STREQUAL "many-arguments")
    foreach(i RANGE 1 1000)
      list(APPEND many ${i})
    endforeach()
    run(${many})
  elseif(name STREQUAL "option-words")
    run(--help -h /? --version)
  elseif(name STREQUAL "empty-argument")
    # Spelled out: an empty argument would not survive the macro.
    execute_process(COMMAND ${command} "" OUTPUT_FILE ${out} ERROR_FILE ${out}.err
      RESULT_VARIABLE status)
  elseif(name STREQUAL "long-argument")
    # Within Windows's limit of 32,767 characters for a whole command line.
    string(REPEAT 0 30000 long)
    run(${long})
  elseif(name STREQUAL "stdin-empty-file")
    file(WRITE ${out}.in "")
    set(input INPUT_FILE ${out}.in)
    run()
  elseif(name STREQUAL "stdin-open")
    # A pipe whose writer holds it open and never writes, until the output
    # has arrived or 20 seconds have passed. It catches a program that reads
    # before it writes: one that reads once the listing is out gets the end
    # of input as soon as the writer has seen it.
    file(REMOVE ${out} ${out}.arrived)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -D expected=${expected} -D out=${out}
        -P ${CMAKE_CURRENT_LIST_DIR}/hold-stdin.cmake
      COMMAND ${command} OUTPUT_FILE ${out} ERROR_FILE ${out}.err RESULTS_VARIABLE statuses)
    list(GET statuses 1 status)
    if(NOT EXISTS ${out}.arrived)
      fail("the output did not arrive while standard input was held open")
    endif()
  else()
    message(FATAL_ERROR "unknown case: ${name}")
  endif()

  if(NOT status STREQUAL want_status)
    fail("exit status ${status}, expected ${want_status}")
  endif()
  file(READ ${out}.err err)
  if(NOT err STREQUAL "")
    fail("standard error is not empty:\n${err}")
  endif()
  file(READ ${expected} want HEX)
  file(READ ${out} got HEX)
  if(NOT got STREQUAL want)
    file(SIZE ${out} size)
    file(READ ${out} text)
    fail("standard output differs from ${expected}; it was ${size} bytes:\n${text}")
  endif()
endif()

if(failed)
  message(FATAL_ERROR "${name} failed")
endif()
