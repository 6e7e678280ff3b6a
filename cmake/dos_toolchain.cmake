# Whether this build can make the 16-bit real-mode DOS program. It is compiled by a g++ for x86
# (-m16) and assembled and linked by the x86 binutils: the project's own compiler when that is a
# g++, else the g++ on PATH. A compiler for another processor (aarch64, ...) cannot, and then the
# DOS program and its tests are left out while the rest of the build goes on.
# Sets STARTPIC_DOS_BUILDABLE; STARTPIC_DOS_GXX, STARTPIC_DOS_AS and STARTPIC_DOS_LD name the tools.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(STARTPIC_DOS_GXX ${CMAKE_CXX_COMPILER} CACHE FILEPATH "The g++ that compiles the DOS program (needs -m16)")
else()
  find_program(STARTPIC_DOS_GXX NAMES g++ DOC "The g++ that compiles the DOS program (needs -m16)")
endif()
find_program(STARTPIC_DOS_AS NAMES as DOC "The assembler of the DOS program (needs --32)")
find_program(STARTPIC_DOS_LD NAMES ld.bfd ld DOC "The linker of the DOS program (needs -m elf_i386)")

# The probe is run once for each set of tools; its answer is kept in the cache.
set(tools "${STARTPIC_DOS_GXX}|${STARTPIC_DOS_AS}|${STARTPIC_DOS_LD}")
if(NOT DEFINED STARTPIC_DOS_PROBED_TOOLS OR NOT STARTPIC_DOS_PROBED_TOOLS STREQUAL tools)
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/dos_probe)
  file(MAKE_DIRECTORY ${probe_dir})
  file(WRITE ${probe_dir}/probe.cpp "extern \"C\" int probe(int a) { return a + 1; }\n")
  file(WRITE ${probe_dir}/probe.s ".code16\n.globl entry\nentry:\n  movw $0x4c00, %ax\n  int $0x21\n")
  set(why "")
  if(NOT STARTPIC_DOS_GXX OR NOT STARTPIC_DOS_AS OR NOT STARTPIC_DOS_LD)
    set(why "no g++, as or ld was found")
  else()
    execute_process(
      COMMAND ${STARTPIC_DOS_GXX} -m16 -march=i386 -ffreestanding -fno-pic -c probe.cpp -o probe.o
      WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE failed ERROR_VARIABLE error OUTPUT_QUIET)
    if(failed)
      set(why "${STARTPIC_DOS_GXX} cannot make 16-bit x86 code")
    else()
      execute_process(COMMAND ${STARTPIC_DOS_AS} --32 -o probe_s.o probe.s
        WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE failed ERROR_VARIABLE error OUTPUT_QUIET)
      if(failed)
        set(why "${STARTPIC_DOS_AS} cannot assemble x86 code")
      else()
        execute_process(COMMAND ${STARTPIC_DOS_LD} -m elf_i386 -r -o probe_all.o probe.o probe_s.o
          WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE failed ERROR_VARIABLE error OUTPUT_QUIET)
        if(failed)
          set(why "${STARTPIC_DOS_LD} cannot link 32-bit x86 objects")
        endif()
      endif()
    endif()
    if(why AND error)
      string(REGEX REPLACE "\n.*" "" first_line "${error}")
      string(APPEND why " (${first_line})")
    endif()
  endif()
  set(STARTPIC_DOS_PROBED_TOOLS "${tools}" CACHE INTERNAL "")
  set(STARTPIC_DOS_UNBUILDABLE_BECAUSE "${why}" CACHE INTERNAL "")
endif()

if(STARTPIC_DOS_UNBUILDABLE_BECAUSE)
  set(STARTPIC_DOS_BUILDABLE OFF)
  message("The DOS program STARTPIC.EXE and its tests are left out: ${STARTPIC_DOS_UNBUILDABLE_BECAUSE}. "
          "Set STARTPIC_DOS_GXX to a g++ for x86 to build it, or STARTPIC_DOS=OFF to silence this.")
else()
  set(STARTPIC_DOS_BUILDABLE ON)
endif()
