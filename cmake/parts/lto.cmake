# Link-time optimisation of the game: the small vector and segment functions of the collision
# sweep, the camera transform and the pixel blend live in their own files and are called in the
# innermost loops; at link time they are inlined into those loops. The arithmetic stays as
# written: no contraction into fused multiply-add (GCC optimises again at link time, so the
# link line carries -ffp-contract=off too) and no fast-math.
#
# On by default for optimised GCC builds, off for Debug builds (the asan preset among them) and
# for other compilers; -DZELTO_LTO=ON/OFF overrides.
set(zelto_lto_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(zelto_lto_default ON)
endif()
option(ZELTO_LTO "Link-time optimisation of the game and its programs" ${zelto_lto_default})

if(ZELTO_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT zelto_lto_supported OUTPUT zelto_lto_output LANGUAGES CXX)
  if(NOT zelto_lto_supported)
    message(FATAL_ERROR "ZELTO_LTO: link-time optimisation is not supported here: ${zelto_lto_output}")
  endif()
endif()

# At the end of the configuration, when every program exists. The platform libraries stay out:
# the frame-cost measurements find the vertical-blank wait as a call of its own.
function(zelto_lto_apply)
  foreach(target zelto_game zelto_game_reference zelto-headless zelto-headless-reference zelto)
    if(TARGET ${target})
      set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
  endforeach()
  # The game's objects hold only LTO bytecode, so every program that links them (tests, tools
  # and benchmarks too) compiles the game again at its link, with the same floating-point rules.
  foreach(library zelto_game zelto_game_reference)
    if(TARGET ${library})
      target_link_options(${library} INTERFACE -ffp-contract=off -fno-fast-math)
    endif()
  endforeach()
endfunction()
if(ZELTO_LTO)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zelto_lto_apply)
endif()
