# Turns the network image and the 70 compiled-in tablebase files into read-only data.

set(TB_TABLES KBBvK KBNvK KBPvK KBvK KBvKB KBvKN KBvKP KNNvK KNPvK KNvK KNvKN KNvKP KPPvK KPvK
  KPvKP KQBvK KQNvK KQPvK KQQvK KQRvK KQvK KQvKB KQvKN KQvKP KQvKQ KQvKR KRBvK KRNvK KRPvK
  KRRvK KRvK KRvKB KRvKN KRvKP KRvKR)

# The hand-made image: embedded when no trained one is at hand, and run by the tests.
add_executable(kastelo-make-network tools/make_network.cpp tools/handmade_network.cpp)
set_target_properties(kastelo-make-network PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(kastelo-make-network PRIVATE ${CMAKE_SOURCE_DIR})

# The trained image travels compressed in the repository (a tar with network.bin, xz); the build
# unpacks it with CMake's own tar.
set(KASTELO_TRAINED_NETWORK ${CMAKE_SOURCE_DIR}/data/network.tar.xz)
# A trained image that arrives or leaves changes the folder: configure again then.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data)
if(NOT KASTELO_NETWORK_IMAGE STREQUAL "")
  set(NETWORK_FILE ${KASTELO_NETWORK_IMAGE})
  add_custom_target(network-image)
else()
  set(NETWORK_FILE ${CMAKE_BINARY_DIR}/network.bin)
  if(EXISTS ${KASTELO_TRAINED_NETWORK})
    add_custom_command(OUTPUT ${NETWORK_FILE}
      COMMAND ${CMAKE_COMMAND} -E tar xf ${KASTELO_TRAINED_NETWORK} --touch
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DEPENDS ${KASTELO_TRAINED_NETWORK}
      COMMENT "Unpacking the trained network image")
  else()
    add_custom_command(OUTPUT ${NETWORK_FILE}
      COMMAND kastelo-make-network ${NETWORK_FILE}
      DEPENDS kastelo-make-network
      COMMENT "Generating the hand-made network image")
  endif()
  add_custom_target(network-image DEPENDS ${NETWORK_FILE})
endif()

# Two generated assembler files: the network image (linked with the network floor) and the
# compiled-in tablebase files (linked with the tablebase code), each 64-byte aligned.
set(embed_head "#ifdef _WIN32\n#define RODATA .section .rdata,\"dr\"\n#else\n#define RODATA .section .rodata\n#endif\n")
set(embed_tail "#ifndef _WIN32\n    .section .note.GNU-stack,\"\",%progbits\n#endif\n")

set(network_text "/* generated: embedded network image */\n${embed_head}")
string(APPEND network_text "    RODATA\n    .balign 64\n    .globl kastelo_network_image\nkastelo_network_image:\n")
string(APPEND network_text "    .incbin \"${NETWORK_FILE}\"\n    .globl kastelo_network_image_end\nkastelo_network_image_end:\n")
string(APPEND network_text "${embed_tail}")

set(tb_text "/* generated: embedded tablebase files */\n${embed_head}")
string(APPEND tb_text "    RODATA\n    .balign 64\n    .globl kastelo_tb_region_begin\nkastelo_tb_region_begin:\n")
set(tb_deps "")
set(index 0)
foreach(table IN LISTS TB_TABLES)
  foreach(suffix rtbw rtbz)
    set(path ${CMAKE_SOURCE_DIR}/data/${table}.${suffix})
    list(APPEND tb_deps ${path})
    string(APPEND tb_text "    .balign 64\nkastelo_tb_file_${index}:\n    .incbin \"${path}\"\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()
string(APPEND tb_text "    .globl kastelo_tb_region_end\nkastelo_tb_region_end:\n")
# Offsets of each file from the region start: constants, so no relocation is needed.
string(APPEND tb_text "    .balign 8\n    .globl kastelo_tb_file_offsets\nkastelo_tb_file_offsets:\n")
math(EXPR last "${index} - 1")
foreach(i RANGE ${last})
  string(APPEND tb_text "    .long kastelo_tb_file_${i} - kastelo_tb_region_begin\n")
endforeach()
string(APPEND tb_text "${embed_tail}")

set(KASTELO_NETWORK_EMBED ${CMAKE_BINARY_DIR}/embed_network.S)
set(KASTELO_TABLEBASE_EMBED ${CMAKE_BINARY_DIR}/embed_tablebases.S)
file(CONFIGURE OUTPUT ${KASTELO_NETWORK_EMBED} CONTENT "${network_text}")
file(CONFIGURE OUTPUT ${KASTELO_TABLEBASE_EMBED} CONTENT "${tb_text}")
set_source_files_properties(${KASTELO_NETWORK_EMBED} PROPERTIES OBJECT_DEPENDS "${NETWORK_FILE}")
set_source_files_properties(${KASTELO_TABLEBASE_EMBED} PROPERTIES OBJECT_DEPENDS "${tb_deps}")
set(KASTELO_EMBED_SOURCE ${KASTELO_NETWORK_EMBED} ${KASTELO_TABLEBASE_EMBED})
