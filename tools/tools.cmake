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

# The network benchmark for every level of this tree (kastelo-bench-network is the best level).
kastelo_add_tool(kastelo-bench-network tools/bench_network.cpp)
foreach(variant IN LISTS KASTELO_VARIANTS)
  add_executable(kastelo-bench-network-${variant} tools/bench_network.cpp $<TARGET_OBJECTS:core-${variant}>)
  kastelo_variant_switches(kastelo-bench-network-${variant} ${variant})
  kastelo_static_link(kastelo-bench-network-${variant})
endforeach()
kastelo_add_tool(kastelo-referee tools/referee.cpp tests/support/engine_process.cpp)

# The tablebase probes against an independent prober (Debian's fathom).
kastelo_add_tool(kastelo-tb-oracle tools/tb_oracle.cpp)
target_compile_definitions(kastelo-tb-oracle PRIVATE KASTELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
kastelo_add_tool(kastelo-tb-bench tools/tb_bench.cpp)
kastelo_add_tool(kastelo-tb-endgames tools/tb_endgames.cpp tests/support/engine_process.cpp)

# Asked by tools/run_target.sh whether the processor has LZCNT when its flag is hidden.
add_executable(kastelo-lzcnt-probe tools/lzcnt_probe.cpp)
target_compile_options(kastelo-lzcnt-probe PRIVATE -mlzcnt)
add_dependencies(tools kastelo-lzcnt-probe)
