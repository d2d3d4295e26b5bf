# Tools are host programs built on the engine code of the best host level.
function(kastelo_add_tool name)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:core-${KASTELO_BEST}>)
  kastelo_variant_switches(${name} ${KASTELO_BEST})
  kastelo_static_link(${name})
  add_dependencies(tools ${name})
endfunction()

add_custom_target(tools)

kastelo_add_tool(kastelo-perft tools/perft.cpp)
kastelo_add_tool(kastelo-make-magics tools/make_magics.cpp)
kastelo_add_tool(kastelo-search-speed tools/search_speed.cpp)
