# One target that carries the project's warning flags; link it PRIVATE.
add_library(kelmotra_warnings INTERFACE)
target_compile_options(kelmotra_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
option(KELMOTRA_WERROR "Treat warnings as errors" OFF)
if(KELMOTRA_WERROR)
  target_compile_options(kelmotra_warnings INTERFACE -Werror)
endif()
# GCC 12 at -O3 (Release, the package's build) reports -Wrestrict inside
# libstdc++'s own inlines for `"text" + std::string` (basic_string::insert at
# offset 0 into the right-hand string): a false positive of that release (GCC
# bug 105329). Only Release builds with GCC 12 and older lose the check; other
# build types (and clang-tidy, which reads their commands) and GCC 13 keep it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kelmotra_warnings INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()
