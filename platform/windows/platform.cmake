# SPDX-License-Identifier: MIT
# Windows, cross-built with cmake/mingw-w64.cmake (make windows): the
# system's files and console, no IDE ports, the pass-through of
# IOCTL_SCSI_PASS_THROUGH_DIRECT.
set(FWOPX_SYSTEM_SOURCES
  platform/windows/windows_files.cpp platform/windows/windows_console.cpp
  platform/windows/windows_sense.cpp platform/windows/windows_words.cpp
  platform/windows/windows_drives.cpp
  ${FWOPX_GENERATED_DIR}/sense_table.inc)
set(FWOPX_MACHINE_SOURCES
  platform/windows/windows_system.cpp platform/windows/windows_passthrough.cpp
  platform/machine_keys.cpp platform/none/no_ports.cpp)
set(FWOPX_SYSTEM_INCLUDES ${CMAKE_SOURCE_DIR}/platform/windows/include)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX __USE_MINGW_ANSI_STDIO=1)

# The sense texts of libsgutils2, which Windows lacks: a table made from
# the build machine's library by a program built with its own compiler.
find_program(FWOPX_HOST_CXX NAMES c++ g++ REQUIRED)
add_custom_command(OUTPUT ${FWOPX_GENERATED_DIR}/sense_table.inc
  COMMAND ${FWOPX_HOST_CXX} -std=c++17 -I${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/cmake/sense-table.cpp -lsgutils2 -o ${CMAKE_BINARY_DIR}/sense-table
  COMMAND ${CMAKE_BINARY_DIR}/sense-table ${FWOPX_GENERATED_DIR}/sense_table.inc
  DEPENDS cmake/sense-table.cpp platform/sense_forms.h
  COMMENT "Sense texts from the build machine's libsgutils2" VERBATIM)
set(FWOPX_SENSE_TEXTS ON)
