# Debian's hardening for the library that the packages ship: fortified libc calls in
# optimised builds (glibc's checks need the optimiser), a stack protector, and a
# relocation table made read-only after load with every symbol bound at load (relro,
# now). Sanitizer and fuzzer trees go without: they bring their own checks, and the
# fortified wrappers would hide calls from their interceptors.
function(fsulink_hardening_compile target)
  if(FSULINK_SANITIZE OR FSULINK_FUZZ)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endfunction()

function(fsulink_hardening_link target)
  if(FSULINK_SANITIZE OR FSULINK_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
endfunction()
