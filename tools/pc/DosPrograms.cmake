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
