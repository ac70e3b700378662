function(fsulink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2 -Wno-format-nonliteral
                                           -Wnon-virtual-dtor -Wcast-align)
endfunction()
