# Project-wide compile flags: warnings for our own code, sanitizers for whole builds.
add_library(zdx_warnings INTERFACE)
target_compile_options(zdx_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual)
if(ZDX_WERROR)
  target_compile_options(zdx_warnings INTERFACE -Werror)
endif()

if(ZDX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZDX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
