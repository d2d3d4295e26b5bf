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

# Training: self-play data, the trainer with its export, and the check of an image against it.
kastelo_add_tool(kastelo-self-play tools/self_play.cpp tools/training/game_records.cpp tests/support/engine_process.cpp)
kastelo_add_tool(kastelo-train tools/train_network.cpp tools/training/game_records.cpp
  tools/training/training_data.cpp tools/training/float_network.cpp)
kastelo_add_tool(kastelo-verify-network tools/verify_network.cpp tools/training/game_records.cpp
  tools/training/float_network.cpp)
