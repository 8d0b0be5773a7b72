# Writes a manual page for each command screenfile lists in its --help, made
# by help2man from that command's own --help, so that the pages always say
# what the program does. Run at build time: cmake -DSCREENFILE=... -DHELP2MAN=...
# -DVERSION=... -DOUT_DIR=... -P command_pages.cmake
execute_process(COMMAND ${SCREENFILE} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "screenfile --help failed")
endif()
# The lines of the "Commands:" block, up to the blank line that ends it.
string(FIND "${help}" "\nCommands:\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "screenfile --help lists no commands")
endif()
math(EXPR at "${at} + 11")
string(SUBSTRING "${help}" ${at} -1 block)
string(FIND "${block}" "\n\n" end)
string(SUBSTRING "${block}" 0 ${end} block)
string(REPLACE "\n" ";" lines "${block}")
file(MAKE_DIRECTORY ${OUT_DIR})
file(GLOB old_pages ${OUT_DIR}/screenfile-*.1)
if(old_pages)
  file(REMOVE ${old_pages})
endif()
set(wrappers ${OUT_DIR}/wrappers)
file(MAKE_DIRECTORY ${wrappers})
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^  ([a-z]+) +(.*)$")
    continue()
  endif()
  set(command ${CMAKE_MATCH_1})
  set(summary ${CMAKE_MATCH_2})
  # help2man runs the program by the page's name: a two-line script that
  # runs the command.
  set(wrapper ${wrappers}/screenfile-${command})
  file(WRITE ${wrapper} "#!/bin/sh\nexec '${SCREENFILE}' ${command} \"$@\"\n")
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1 --version-string ${VERSION}
            --name "${summary}" --output ${OUT_DIR}/screenfile-${command}.1 ${wrapper}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man failed for screenfile ${command}")
  endif()
endforeach()
file(REMOVE_RECURSE ${wrappers})
