# add_dos_program(<target> <NAME.COM> <source.S>): a .COM program assembled
# from a GNU as .code16 source and linked flat at offset 100h.
find_program(DOS_AS as REQUIRED)
find_program(DOS_LD ld REQUIRED)

function(add_dos_program target name source)
  get_filename_component(base ${name} NAME_WE)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${base}.o)
  set(program ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${program}
    COMMAND ${DOS_AS} --32 -o ${object} ${source}
    COMMAND ${DOS_LD} -m elf_i386 -Ttext 0x100 --oformat binary -o ${program} ${object}
    DEPENDS ${source}
    COMMENT "Assembling ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${program})
endfunction()

# embed_dos_program(<function> <target> <file> <out.cpp> [NAMESPACE ns HEADER h]):
# writes out.cpp defining ns::function() (screenfile::cli and
# cli/embedded_stub.h unless given) with the bytes of file, made by target,
# so that a program carries the DOS program in itself; without the target,
# a function of no bytes.
function(embed_dos_program function target file out)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../cli/embed_stub.cmake)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "" ${ARGN})
  set(where -DNAMESPACE=${ARG_NAMESPACE} -DHEADER=${ARG_HEADER})
  if(TARGET ${target})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DSTUB=${file} -DFUNCTION=${function} ${where} -DOUT=${out}
              -P ${script}
      DEPENDS ${target} ${file} ${script}
      COMMENT "Putting ${file} into the program"
      VERBATIM)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -DSTUB= -DFUNCTION=${function} ${where} -DOUT=${out}
                            -P ${script}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()
