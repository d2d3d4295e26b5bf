# Tools are host programs built on the engine floors they use, at the best host level: a tool
# that never evaluates does not carry the network image.
#   kastelo_add_tool(NAME FLOORS board [network core] SOURCES file...)
function(kastelo_add_tool name)
  cmake_parse_arguments(TOOL "" "" "FLOORS;SOURCES" ${ARGN})
  kastelo_objects(objects ${KASTELO_BEST} ${TOOL_FLOORS})
  add_executable(${name} ${TOOL_SOURCES} ${objects})
  kastelo_variant_switches(${name} ${KASTELO_BEST})
  kastelo_static_link(${name})
  add_dependencies(tools ${name})
endfunction()

add_custom_target(tools)

kastelo_add_tool(kastelo-perft FLOORS board SOURCES tools/perft.cpp)
kastelo_add_tool(kastelo-make-magics FLOORS board SOURCES tools/make_magics.cpp)
kastelo_add_tool(kastelo-referee FLOORS board SOURCES tools/referee.cpp tools/support/engine_process.cpp)
kastelo_add_tool(kastelo-search-speed FLOORS board network core SOURCES tools/search_speed.cpp)
kastelo_add_tool(kastelo-book-timing FLOORS board network core SOURCES tools/book_timing.cpp)

# The network benchmark for every level of this tree (kastelo-bench-network is the best level).
kastelo_add_tool(kastelo-bench-network FLOORS board network SOURCES tools/bench_network.cpp)
foreach(variant IN LISTS KASTELO_VARIANTS)
  kastelo_objects(objects ${variant} board network)
  add_executable(kastelo-bench-network-${variant} tools/bench_network.cpp ${objects})
  kastelo_variant_switches(kastelo-bench-network-${variant} ${variant})
  kastelo_static_link(kastelo-bench-network-${variant})
endforeach()

# The tablebase probes against an independent prober (Debian's fathom), their speed, and
# endgames played out with them.
kastelo_add_tool(kastelo-tb-oracle FLOORS board network core SOURCES tools/tb_oracle.cpp)
target_compile_definitions(kastelo-tb-oracle PRIVATE KASTELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
kastelo_add_tool(kastelo-tb-bench FLOORS board network core SOURCES tools/tb_bench.cpp)
kastelo_add_tool(kastelo-tb-endgames FLOORS board SOURCES tools/tb_endgames.cpp tools/support/engine_process.cpp)

# Training: self-play data, the trainer with its export, and the check of an image against the engine.
kastelo_add_tool(kastelo-self-play FLOORS board network core
  SOURCES tools/self_play.cpp tools/training/game_records.cpp tools/support/engine_process.cpp)
kastelo_add_tool(kastelo-train FLOORS board
  SOURCES tools/train_network.cpp tools/training/game_records.cpp tools/training/training_data.cpp
          tools/training/float_network.cpp)
kastelo_add_tool(kastelo-verify-network FLOORS board network
  SOURCES tools/verify_network.cpp tools/training/game_records.cpp tools/training/float_network.cpp)

# The game records' reader and writer.
kastelo_objects(records_test_objects ${KASTELO_BEST} board)
add_executable(kastelo-tools-tests tests/tools/game_records_test.cpp tools/training/game_records.cpp
               ${records_test_objects})
kastelo_variant_switches(kastelo-tools-tests ${KASTELO_BEST})
target_link_libraries(kastelo-tools-tests PRIVATE gtest gtest_main)
add_dependencies(tools kastelo-tools-tests)
