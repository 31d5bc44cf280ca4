# One place for the warning set every target of the project builds with.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                    -Wimplicit-fallthrough)
if(SHOWCAST_WERROR)
  add_compile_options(-Werror)
endif()
