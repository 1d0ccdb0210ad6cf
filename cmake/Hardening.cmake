# spindrift_harden(TARGET...)
# Debian's hardening flags (dpkg-buildflags with hardening=+all) for the
# programs and plugin that are installed. The module keeps its own flags:
# its output is fixed to the bit and it calls nothing these would guard. The
# sanitizer and fuzz builds have their own runtime checks instead. wasm has
# no loader to harden and no stack protector's runtime, and its code is never
# in writable memory.
if(SPINDRIFT_SANITIZE OR SPINDRIFT_FUZZ OR SPINDRIFT_ARCH STREQUAL "wasm32")
  set(SPINDRIFT_HARDEN OFF)
else()
  set(SPINDRIFT_HARDEN ON)
  # Its trial links took emcc 11 s of the wasm build's configuring.
  include(CheckPIESupported)
  check_pie_supported()
endif()

function(spindrift_harden)
  if(NOT SPINDRIFT_HARDEN)
    return()
  endif()
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE
      -fstack-protector-strong -Wformat -Werror=format-security
      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endforeach()
endfunction()
