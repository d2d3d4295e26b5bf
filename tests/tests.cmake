# Every test of every deliverable runs through tools/run_target.sh, which runs the Arm builds under
# qemu and the Windows build under wine, and skips (exit 77, with the reason printed) a level this
# processor cannot execute.
enable_testing()

file(GLOB E2E_TEST_SOURCES CONFIGURE_DEPENDS tests/e2e/*.cpp)
list(APPEND E2E_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tools/support/engine_process.cpp)
# The book sessions write their own books, keyed with the engine's table of Polyglot numbers.
add_executable(kastelo-e2e ${E2E_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/search/polyglot_keys.cpp)
target_include_directories(kastelo-e2e PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kastelo-e2e PRIVATE gtest gtest_main -pthread)

set(ALL_VARIANTS vnni512 avx512 vnni256 bmi2 sse42 sse2 armv82a armv8a avx2-win)
set(RUN_TARGET ${CMAKE_SOURCE_DIR}/tools/run_target.sh)

# Sessions whose answer cannot depend on the processor level run on the host's best build alone:
# option parsing and the benchmark's command word, plain C++ on every build; and the deep
# searches of the fifty-move test, whose lines every build gives alike (the fixed-depth sessions
# check that on each), which take tens of seconds under qemu.
set(HOST_ONLY_SESSIONS
  UciSession.BookFileIsShownButHashIsNot
  Play.BenchmarkWordCountsByItsFirstThreeLetters
  Play.MovestogoThatWouldDivideByNothingStillAnswers
  TablebaseSession.NoMateThatTheFiftyMoveRuleSpoils)
# Reading command lines, and the timing of "movetime", the clock, "stop", "ponderhit" and "quit",
# depend on the runtime alone: they run on the host's best build and on the Windows build, whose
# runtime (standard input in text mode; threads, waits and clock from winpthreads) is its own; so
# do the damaged table files and names that are not files, whose opening and mapping are the
# system's. The other levels share the host's source and runtime. Searches, the benchmark, the "uci" reply,
# threads, memory, tablebase and book files run on every build.
set(RUNTIME_SESSIONS
  CommandLoop.*
  Play.MovetimeAnswersWithinItsBudget
  Play.ClockOfTheSideToMoveIsUsed
  Play.SingleLegalMoveAnswersFast
  Play.PonderAndInfiniteWaitForTheirRelease
  Play.QuitDuringInfiniteSearchPrintsBestmoveAndExits
  TablebaseSession.NamesThatAreNotFilesNeverBlock
  TablebaseDamage.SampleOfDamagedFiveManTables)

# Each build's sessions in parts that ctest runs side by side, the longest first. A part takes
# the sessions its patterns match that no part before it took; the last takes the rest, so that a
# new suite runs too.
set(SESSION_PARTS benchmark fixed-depth command-loop timing threads search tablebase book rest)
set(SESSIONS_benchmark "Play.Benchmark*")
set(SESSIONS_fixed-depth "Play.FixedDepth*")
set(SESSIONS_timing "Play.MovetimeAnswersWithinItsBudget:Play.ClockOfTheSideToMoveIsUsed:\
Play.SingleLegalMoveAnswersFast:Play.PonderAndInfiniteWaitForTheirRelease:\
Play.QuitDuringInfiniteSearchPrintsBestmoveAndExits")
set(SESSIONS_threads "PlayThreads.*:PlayMemory.*")
set(SESSIONS_search "Play.*")
set(SESSIONS_tablebase "Tablebase*")
set(SESSIONS_book "Book*")
set(SESSIONS_command-loop "CommandLoop.*")
set(SESSIONS_rest "*")

foreach(variant IN LISTS ALL_VARIANTS)
  if(variant STREQUAL "avx2-win")
    set(suffix ".exe")
  else()
    set(suffix "")
  endif()
  add_test(NAME unit-${variant}
    COMMAND ${RUN_TARGET} ${variant} run ${BIN_DIR}/kastelo-tests-${variant}${suffix} --gtest_brief=1)
  # Long runs (every published move-path count), only with the label "deep" (make test-deep).
  add_test(NAME unit-deep-${variant}
    COMMAND ${RUN_TARGET} ${variant} run ${BIN_DIR}/kastelo-tests-${variant}${suffix} --gtest_brief=1
            --gtest_also_run_disabled_tests --gtest_filter=*.DISABLED_Deep*)
  set_tests_properties(unit-${variant} unit-deep-${variant} PROPERTIES SKIP_RETURN_CODE 77)
  if(variant MATCHES "^arm|-win$")
    set_tests_properties(unit-${variant} PROPERTIES COST 500)
  endif()
  set_tests_properties(unit-deep-${variant} PROPERTIES LABELS deep)

  # A fresh tree has no test times yet: the parts under qemu and wine go first, the longest first.
  if(variant MATCHES "^arm|-win$")
    set(emulated_factor 10)
  else()
    set(emulated_factor 1)
  endif()
  set(part_cost 100)
  set(taken "")
  if(NOT variant STREQUAL KASTELO_BEST)
    list(APPEND taken ${HOST_ONLY_SESSIONS})
    if(NOT variant STREQUAL "avx2-win")
      list(APPEND taken ${RUNTIME_SESSIONS})
    endif()
  endif()
  foreach(part IN LISTS SESSION_PARTS)
    string(REPLACE ":" ";" patterns "${SESSIONS_${part}}")
    set(part_left_out TRUE)
    foreach(pattern IN LISTS patterns)
      if(NOT pattern IN_LIST taken)
        set(part_left_out FALSE)
      endif()
    endforeach()
    if(part_left_out)
      continue()
    endif()
    list(JOIN taken ":" left_out)
    math(EXPR cost "${part_cost} * ${emulated_factor}")
    math(EXPR part_cost "${part_cost} - 10")
    add_test(NAME uci-${variant}-${part}
      COMMAND ${RUN_TARGET} ${variant} host ${BIN_DIR}/kastelo-${variant}${suffix}
              ${BIN_DIR}/kastelo-e2e --gtest_brief=1 "--gtest_filter=${SESSIONS_${part}}-${left_out}")
    list(APPEND taken ${patterns})
    # Every deliverable must print the same search lines as the host's own build.
    set_tests_properties(uci-${variant}-${part} PROPERTIES SKIP_RETURN_CODE 77 COST ${cost}
      ENVIRONMENT "KASTELO_REFERENCE_ENGINE=${BIN_DIR}/kastelo-${KASTELO_BEST};KASTELO_SYZYGY5_DIR=${KASTELO_SYZYGY5_DIR}")
  endforeach()
endforeach()

# The tools' own tests (the game records of the training data).
add_test(NAME tools-unit COMMAND ${RUN_TARGET} ${KASTELO_BEST} run ${BIN_DIR}/kastelo-tools-tests --gtest_brief=1)
set_tests_properties(tools-unit PROPERTIES SKIP_RETURN_CODE 77)

# Complete games between two engine processes, with one and with four search threads. The
# engines keep a wider margin than the default MoveOverhead, since CI runs tests side by side.
foreach(threads 1 4)
  add_test(NAME referee-${threads}-threads
    COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-${KASTELO_BEST}
            ${BIN_DIR}/kastelo-referee --games 3 --threads ${threads} --time 1000 --inc 50 --overhead 300)
  # Alone, so that the games are played on clocks that other tests do not slow down; first, so
  # that no test waits for the others to end before it.
  set_tests_properties(referee-${threads}-threads PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE COST 10000)
endforeach()

# Won and drawn endgames played out with the compiled-in tablebases.
add_test(NAME tablebase-endgames
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-${KASTELO_BEST} ${BIN_DIR}/kastelo-tb-endgames)
set_tests_properties(tablebase-endgames PROPERTIES SKIP_RETURN_CODE 77)

# No DTZ or root probe of a random position reads a value past the end of its value map.
add_test(NAME tablebase-value-maps COMMAND ${BIN_DIR}/kastelo-tb-oracle scan 3000 4 -)
add_test(NAME tablebase-value-maps-five-man COMMAND ${BIN_DIR}/kastelo-tb-oracle scan 3000 5 ${KASTELO_SYZYGY5_DIR})
set_tests_properties(tablebase-value-maps tablebase-value-maps-five-man PROPERTIES SKIP_RETURN_CODE 77)

# The tablebase probes and root moves against an independent prober on random positions of every
# compiled-in material and of the five-man tables, and on five-man positions lost with a capture
# to try: `make test-oracle` (label oracle; needs Debian's fathom).
add_test(NAME oracle-compiled-in COMMAND ${BIN_DIR}/kastelo-tb-oracle compare 200 1)
add_test(NAME oracle-five-man COMMAND ${BIN_DIR}/kastelo-tb-oracle compare 500 2 ${KASTELO_SYZYGY5_DIR})
add_test(NAME oracle-five-man-losing COMMAND ${BIN_DIR}/kastelo-tb-oracle losing 100 3 ${KASTELO_SYZYGY5_DIR})
set_tests_properties(oracle-compiled-in oracle-five-man oracle-five-man-losing PROPERTIES LABELS oracle SKIP_RETURN_CODE 77)

# The multi-threaded search sessions under ThreadSanitizer: `make test-tsan`, not in the
# default run (label tsan). The sanitizer cannot link statically, so this build is its own.
add_executable(kastelo-tsan EXCLUDE_FROM_ALL uci/main.cpp ${ENGINE_SOURCES} ${KASTELO_EMBED_SOURCE})
kastelo_variant_switches(kastelo-tsan ${KASTELO_BEST})
add_dependencies(kastelo-tsan network-image)
target_compile_options(kastelo-tsan PRIVATE -fsanitize=thread -g -O1)
target_link_options(kastelo-tsan PRIVATE -fsanitize=thread)
target_link_libraries(kastelo-tsan PRIVATE -pthread)
add_test(NAME tsan-threads
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-tsan
          ${BIN_DIR}/kastelo-e2e --gtest_brief=1
          --gtest_filter=PlayThreads.*:Play.PonderAndInfinite*:Play.QuitDuring*:TablebaseThreads.*:CommandLoop.*:HandOver.*)
add_test(NAME tsan-referee
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-tsan
          ${BIN_DIR}/kastelo-referee --games 1 --threads 4 --time 10000 --inc 1000 --overhead 1500)
set_tests_properties(tsan-threads tsan-referee PROPERTIES LABELS tsan SKIP_RETURN_CODE 77
  ENVIRONMENT "KASTELO_SLOW_ENGINE=1;TSAN_OPTIONS=halt_on_error=1 exitcode=66;KASTELO_SYZYGY5_DIR=${KASTELO_SYZYGY5_DIR}")

# The training tools end to end: self-play, training, export, and the engine's evaluation of the
# exported image against the trainer's.
add_test(NAME training-tiny-network
  COMMAND ${CMAKE_SOURCE_DIR}/tests/training/tiny_network.sh ${BIN_DIR} ${KASTELO_BEST}
          $<TARGET_FILE:kastelo-make-network>)

# The host unit tests and the UCI sessions under AddressSanitizer and UndefinedBehaviorSanitizer:
# `make test-asan`, not in the default run (label asan). Any report fails the run.
set(ASAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1)
add_executable(kastelo-asan EXCLUDE_FROM_ALL uci/main.cpp ${ENGINE_SOURCES} ${KASTELO_EMBED_SOURCE})
add_executable(kastelo-tests-asan EXCLUDE_FROM_ALL ${UNIT_TEST_SOURCES} ${ENGINE_SOURCES} ${KASTELO_EMBED_SOURCE})
target_link_libraries(kastelo-tests-asan PRIVATE gtest gtest_main)
if(KASTELO_SYZYGY5_DIR)
  target_compile_definitions(kastelo-tests-asan PRIVATE KASTELO_SYZYGY5_DIR="${KASTELO_SYZYGY5_DIR}")
endif()
foreach(target kastelo-asan kastelo-tests-asan)
  kastelo_variant_switches(${target} ${KASTELO_BEST})
  add_dependencies(${target} network-image)
  target_compile_options(${target} PRIVATE ${ASAN_FLAGS})
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${target} PRIVATE -pthread)
endforeach()
add_test(NAME asan-unit
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} run ${BIN_DIR}/kastelo-tests-asan --gtest_brief=1)
# The sessions in three parts, so that they run side by side.
foreach(part UciSession CommandLoop HandOver Play PlayThreads)
  add_test(NAME asan-${part}
    COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-asan ${BIN_DIR}/kastelo-e2e --gtest_brief=1
            --gtest_filter=${part}.*)
  list(APPEND ASAN_TESTS asan-${part})
endforeach()
set_tests_properties(asan-unit ${ASAN_TESTS} PROPERTIES LABELS asan SKIP_RETURN_CODE 77
  ENVIRONMENT "KASTELO_SLOW_ENGINE=1;ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=66;UBSAN_OPTIONS=print_stacktrace=1")

# The tablebase tests (damaged table files included) under the same sanitizers in the default
# run: any read outside a table's mapping fails them.
file(GLOB TABLEBASE_TEST_SOURCES CONFIGURE_DEPENDS tests/unit/tablebase_*.cpp)
add_executable(kastelo-tests-tb-asan ${TABLEBASE_TEST_SOURCES} ${ENGINE_SOURCES} ${KASTELO_NETWORK_EMBED}
               ${KASTELO_TABLEBASE_EMBED})
target_link_libraries(kastelo-tests-tb-asan PRIVATE gtest gtest_main -pthread)
kastelo_variant_switches(kastelo-tests-tb-asan ${KASTELO_BEST})
add_dependencies(kastelo-tests-tb-asan network-image)
target_compile_options(kastelo-tests-tb-asan PRIVATE ${ASAN_FLAGS})
target_link_options(kastelo-tests-tb-asan PRIVATE -fsanitize=address,undefined)
if(KASTELO_SYZYGY5_DIR)
  target_compile_definitions(kastelo-tests-tb-asan PRIVATE KASTELO_SYZYGY5_DIR="${KASTELO_SYZYGY5_DIR}")
endif()
add_test(NAME asan-tablebase
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} run ${BIN_DIR}/kastelo-tests-tb-asan --gtest_brief=1)
set_tests_properties(asan-tablebase PROPERTIES SKIP_RETURN_CODE 77
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=66;UBSAN_OPTIONS=print_stacktrace=1")

# Hostile GUI sessions (random lines, long lines, go/stop/ponderhit cycles with 1 and 8 threads,
# quit at random moments), not in the default run: `make test-fuzz` on the host's best build
# (label fuzz); `make test-asan` and `make test-tsan` run them under the sanitizers.
kastelo_objects(fuzz_objects ${KASTELO_BEST} board)
add_executable(kastelo-fuzz EXCLUDE_FROM_ALL tests/fuzz/uci_fuzz.cpp tools/support/engine_process.cpp ${fuzz_objects})
kastelo_variant_switches(kastelo-fuzz ${KASTELO_BEST})
target_link_libraries(kastelo-fuzz PRIVATE -pthread)
add_test(NAME fuzz
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-${KASTELO_BEST} ${BIN_DIR}/kastelo-fuzz --sessions 400)
add_test(NAME asan-fuzz
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-asan ${BIN_DIR}/kastelo-fuzz --sessions 60)
add_test(NAME tsan-fuzz
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-tsan ${BIN_DIR}/kastelo-fuzz --sessions 40)
set_tests_properties(fuzz asan-fuzz tsan-fuzz PROPERTIES SKIP_RETURN_CODE 77)

# Chess960 positions searched one after another without "ucinewgame": every answer must be legal.
# On the host's best build in the default run, and under the sanitizers with `make test-asan`.
add_executable(kastelo-chess960-sequence tests/fuzz/chess960_sequence.cpp tools/support/engine_process.cpp
               ${fuzz_objects})
kastelo_variant_switches(kastelo-chess960-sequence ${KASTELO_BEST})
target_link_libraries(kastelo-chess960-sequence PRIVATE -pthread)
add_test(NAME chess960-sequence
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-${KASTELO_BEST}
          ${BIN_DIR}/kastelo-chess960-sequence --positions 400)
add_test(NAME asan-chess960-sequence
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-asan ${BIN_DIR}/kastelo-chess960-sequence
          --positions 300)
set_tests_properties(chess960-sequence asan-chess960-sequence PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(asan-chess960-sequence PROPERTIES LABELS asan
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=66;UBSAN_OPTIONS=print_stacktrace=1")
set_tests_properties(fuzz PROPERTIES LABELS fuzz)
set_tests_properties(asan-fuzz PROPERTIES LABELS asan
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=66;UBSAN_OPTIONS=print_stacktrace=1")
set_tests_properties(tsan-fuzz PROPERTIES LABELS tsan ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66")

# Every set-up byte of the table files changed in six ways, every cut, and the block length and
# block index tables of every part changed whole in five ways: the five-man tables in UCI sessions
# and in process, and copies of the compiled-in tables read from a folder, on the host's best
# build and under AddressSanitizer and UndefinedBehaviorSanitizer: `make test-damage` (label
# damage). The default run takes an even sample of each.
set(DAMAGE_FILTER --gtest_brief=1 --gtest_also_run_disabled_tests "--gtest_filter=TablebaseDamage*.DISABLED_Every*")
add_test(NAME damage-sessions
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-${KASTELO_BEST} ${BIN_DIR}/kastelo-e2e ${DAMAGE_FILTER})
add_test(NAME damage-unit COMMAND ${RUN_TARGET} ${KASTELO_BEST} run ${BIN_DIR}/kastelo-tests-${KASTELO_BEST} ${DAMAGE_FILTER})
add_test(NAME asan-damage-sessions
  COMMAND ${RUN_TARGET} ${KASTELO_BEST} host ${BIN_DIR}/kastelo-asan ${BIN_DIR}/kastelo-e2e ${DAMAGE_FILTER})
add_test(NAME asan-damage-unit COMMAND ${RUN_TARGET} ${KASTELO_BEST} run ${BIN_DIR}/kastelo-tests-tb-asan ${DAMAGE_FILTER})
set_tests_properties(damage-sessions damage-unit asan-damage-sessions asan-damage-unit PROPERTIES LABELS damage
  SKIP_RETURN_CODE 77 ENVIRONMENT
  "KASTELO_SYZYGY5_DIR=${KASTELO_SYZYGY5_DIR};ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=66;UBSAN_OPTIONS=print_stacktrace=1")
