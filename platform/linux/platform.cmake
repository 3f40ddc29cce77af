# SPDX-License-Identifier: MIT
# Linux: the POSIX files, what only Linux has of the files, and the machine
# of the IDE ports (ioperm) and the SCSI generic pass-through.
# The SG node functions need no more than the system's services: fwsim
# (--id-of) asks a real drive who it is with them.
set(FWOPX_SYSTEM_SOURCES
  platform/posix/files.cpp platform/posix/terminal.cpp platform/posix/signals.cpp
  platform/posix/wait.cpp
  platform/linux/linux_files.cpp platform/linux/linux_words.cpp
  platform/linux/linux_sg.cpp platform/linux/linux_sg_result.cpp)
set(FWOPX_MACHINE_SOURCES
  platform/linux/linux_x86.cpp platform/linux/linux_ioports.cpp
  platform/linux/linux_passthrough.cpp platform/linux/linux_attachment.cpp
  platform/linux/linux_system.cpp
  platform/machine_keys.cpp platform/none/no_ports.cpp)

# The sense texts come from libsgutils2 (sg3_utils).
list(APPEND CMAKE_MODULE_PATH ${CMAKE_SOURCE_DIR}/cmake)
if("$ENV{CI}" STREQUAL "true")
  find_package(SgUtils2 REQUIRED)
else()
  find_package(SgUtils2)
endif()
if(SgUtils2_FOUND)
  set(FWOPX_SENSE_TEXTS ON)
  set(FWOPX_SENSE_LIBRARY SgUtils2::SgUtils2)
else()
  message(STATUS "libsgutils2 not found: the advice after a failure shows sense codes without "
    "their texts (tests/install-deps.sh installs libsgutils2-dev)")
  set(FWOPX_SENSE_TEXTS_SAID ON)
endif()

# fwsim --serve: the kernel's TCM-User ring and configfs.
set(FWOPX_KERNEL_SERVING ON)
