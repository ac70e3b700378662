# FSULINK_WERROR turns every warning into an error; tools/check builds each of its trees
# so, and a developer's tree may leave it off while working.
option(FSULINK_WERROR "Treat compiler warnings as errors" OFF)

function(fsulink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2 -Wno-format-nonliteral
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align)
  if(FSULINK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
