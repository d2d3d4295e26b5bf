# Turns the network image and the 70 compiled-in tablebase files into read-only data:
# a generated assembler file with .incbin, the image and every table file 64-byte aligned.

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

set(embed_text "/* generated: embedded network image and tablebase files */\n")
string(APPEND embed_text "#ifdef _WIN32\n#define RODATA .section .rdata,\"dr\"\n#else\n#define RODATA .section .rodata\n#endif\n")
string(APPEND embed_text "    RODATA\n    .balign 64\n    .globl kastelo_network_image\nkastelo_network_image:\n")
string(APPEND embed_text "    .incbin \"${NETWORK_FILE}\"\n    .globl kastelo_network_image_end\nkastelo_network_image_end:\n")
string(APPEND embed_text "    .balign 64\n    .globl kastelo_tb_region_begin\nkastelo_tb_region_begin:\n")
set(tb_deps "")
set(index 0)
foreach(table IN LISTS TB_TABLES)
  foreach(suffix rtbw rtbz)
    set(path ${CMAKE_SOURCE_DIR}/data/${table}.${suffix})
    list(APPEND tb_deps ${path})
    string(APPEND embed_text "    .balign 64\nkastelo_tb_file_${index}:\n    .incbin \"${path}\"\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()
string(APPEND embed_text "    .globl kastelo_tb_region_end\nkastelo_tb_region_end:\n")
# Offsets of each file from the region start: constants, so no relocation is needed.
string(APPEND embed_text "    .balign 8\n    .globl kastelo_tb_file_offsets\nkastelo_tb_file_offsets:\n")
math(EXPR last "${index} - 1")
foreach(i RANGE ${last})
  string(APPEND embed_text "    .long kastelo_tb_file_${i} - kastelo_tb_region_begin\n")
endforeach()
string(APPEND embed_text "#ifndef _WIN32\n    .section .note.GNU-stack,\"\",%progbits\n#endif\n")

set(KASTELO_EMBED_SOURCE ${CMAKE_BINARY_DIR}/embed.S)
file(CONFIGURE OUTPUT ${KASTELO_EMBED_SOURCE} CONTENT "${embed_text}")
set_source_files_properties(${KASTELO_EMBED_SOURCE} PROPERTIES
  OBJECT_DEPENDS "${NETWORK_FILE};${tb_deps}")
