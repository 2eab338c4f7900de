# Runs the program once, the way one case names, with nothing but CMake, so
# that the cases run on any host, Windows among them; checks what its user
# sees: the exact bytes on standard output, nothing on standard error, and
# exit status 0.
#
# usage: cmake -P run.cmake CASE LISTING COMMAND...
#        cmake -P run.cmake version-resource - PROGRAM KEY VALUE...
#        cmake -P run.cmake linkage - TOOL PROGRAM ALLOWED [PATTERN | !PATTERN...]
#        cmake -P run.cmake wine-start|wine-stop - COMMAND...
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
list(POP_FRONT args name listing)
set(command ${args})
set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.out)

set(failed OFF)
macro(fail message)
  message("${message}")
  set(failed ON)
endmacro()

if(name STREQUAL "hold-stdin")
  # Holds the pipe to the program's standard input open, writing nothing,
  # and waits up to 20 seconds for the whole listing to arrive in the file
  # that the command names.
  file(READ ${listing} want HEX)
  string(TIMESTAMP now %s UTC)
  math(EXPR end "${now} + 20")
  while(now LESS end)
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
    if(EXISTS ${command})
      file(READ ${command} got HEX)
      if(got STREQUAL want)
        file(WRITE ${command}.arrived "")
        break()
      endif()
    endif()
    string(TIMESTAMP now %s UTC)
  endwhile()
  return()
endif()

# A tool that is not installed skips the case; ctest tells a skip by its
# status where CMake can set one, and by this message where not. The tool of
# a command is its first word that sets no variable, after env.
foreach(word IN LISTS command)
  if(NOT word STREQUAL "env" AND NOT word MATCHES "^[A-Za-z_][A-Za-z0-9_]*=")
    find_program(tool NAMES ${word})
    if(NOT tool)
      message("skipped: ${word} is not installed")
      if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
        cmake_language(EXIT 77)
      endif()
      return()
    endif()
    break()
  endif()
endforeach()

if(name MATCHES "^wine-(start|stop)$")
  # Makes Wine's prefix before the cases, or waits for its server after them.
  execute_process(COMMAND ${command} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} failed: ${status}")
  endif()
  return()
endif()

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
    # A pipe whose writer holds it open and never writes, until the listing
    # has arrived or 20 seconds have passed. It catches a program that reads
    # before it writes: one that reads once the listing is out gets the end
    # of input as soon as the writer has seen it.
    file(REMOVE ${out} ${out}.arrived)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_FILE} hold-stdin ${listing} ${out}
      COMMAND ${command} OUTPUT_FILE ${out} ERROR_FILE ${out}.err RESULTS_VARIABLE statuses)
    list(GET statuses 1 status)
    if(NOT EXISTS ${out}.arrived)
      fail("the listing did not arrive while standard input was held open")
    endif()
  else()
    message(FATAL_ERROR "unknown case: ${name}")
  endif()

  if(NOT status STREQUAL "0")
    fail("exit status ${status}, expected 0")
  endif()
  file(READ ${out}.err err)
  if(NOT err STREQUAL "")
    fail("standard error is not empty:\n${err}")
  endif()
  file(READ ${listing} want HEX)
  file(READ ${out} got HEX)
  if(NOT got STREQUAL want)
    file(SIZE ${out} size)
    file(READ ${out} text)
    fail("standard output differs from ${listing}; it was ${size} bytes:\n${text}")
  endif()
endif()

if(failed)
  message(FATAL_ERROR "${name} failed")
endif()
