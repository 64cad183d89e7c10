# One target that carries the project's warning flags; link it PRIVATE.
add_library(kelmotra_warnings INTERFACE)
target_compile_options(kelmotra_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
option(KELMOTRA_WERROR "Treat warnings as errors" OFF)
if(KELMOTRA_WERROR)
  target_compile_options(kelmotra_warnings INTERFACE -Werror)
endif()
