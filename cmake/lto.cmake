# Link-time optimisation of the shipped programs: the small vector and segment functions of the
# collision sweep, the camera transform and the pixel blend live in their own files and are
# called in the innermost loops; at link time they are inlined into those loops. The arithmetic
# stays as written: no contraction into fused multiply-add (GCC optimises again at link time, so
# the link line carries -ffp-contract=off too) and no fast-math.
#
# The game's objects carry both the optimiser's bytecode and plain machine code
# (-ffat-lto-objects): zelto, zelto-headless and zelto-headless-reference optimise at link
# time, while the tests, tools and benchmarks link the plain code and do not compile the game
# again at every link.
#
# On by default for optimised GCC builds, off for Debug builds (the sanitizer presets among
# them) and for other compilers; -DZELTO_LTO=ON/OFF overrides. Included before the game's
# libraries are declared; zelto_lto_programs() is called once the programs exist.
set(zelto_lto_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(zelto_lto_default ON)
endif()
option(ZELTO_LTO "Link-time optimisation of the shipped programs" ${zelto_lto_default})

if(ZELTO_LTO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_AR)
    message(FATAL_ERROR "ZELTO_LTO needs GCC and its gcc-ar")
  endif()
  # Archives of optimiser bytecode need the plugin's symbol index.
  set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
  set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})
endif()

function(zelto_lto_game library)
  if(ZELTO_LTO)
    target_compile_options(${library} PRIVATE -flto=auto -ffat-lto-objects)
    # GCC's linker plugin would optimise every link of such objects; only the programs that
    # ask for it (ZELTO_LTO_LINK) do.
    target_link_options(${library} INTERFACE
      "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZELTO_LTO_LINK>>>:-fno-lto>")
  endif()
endfunction()

function(zelto_lto_programs)
  if(NOT ZELTO_LTO)
    return()
  endif()
  foreach(program ${ARGN})
    if(TARGET ${program})
      set_property(TARGET ${program} PROPERTY ZELTO_LTO_LINK ON)
      target_compile_options(${program} PRIVATE -flto=auto)
      target_link_options(${program} PRIVATE -flto=auto -ffp-contract=off -fno-fast-math)
    endif()
  endforeach()
endfunction()
