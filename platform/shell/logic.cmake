# The shell's logic that needs no toolkit (argument reader, access check), in a library of
# its own so that it builds and tests alone. Included from platform/shell and from its tests;
# the first include defines the target.
if(TARGET tavlo_shell_logic)
  return()
endif()
add_library(tavlo_shell_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/acl.cpp)
target_link_libraries(tavlo_shell_logic PUBLIC tavlo_text tavlo_url simdjson::simdjson)
