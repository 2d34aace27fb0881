# KIV.efi: the system code linked for real firmware with gnu-efi's start-up code and linker
# script, plus the image's own C library (uefi/firmware/). Also registers the host tests' share
# of that library and the QEMU smoke test.

# Script mode (run by the link step): refuse an image whose relocations the loader cannot apply.
# gnu-efi's self-relocation handles R_X86_64_RELATIVE only.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND readelf -rW ${KIV_EFI_SO} OUTPUT_VARIABLE relocations RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf could not read ${KIV_EFI_SO}")
  endif()
  string(REGEX MATCHALL "R_X86_64_[A-Z0-9_]+" kinds "${relocations}")
  list(REMOVE_DUPLICATES kinds)
  list(REMOVE_ITEM kinds R_X86_64_RELATIVE)
  if(kinds)
    message(FATAL_ERROR "KIV.efi: relocations other than R_X86_64_RELATIVE: ${kinds}")
  endif()
  return()
endif()

# The C library's routines are compiled into the host tests too, under namespace KivLibc; the tests
# give them fakes of the firmware's services.
set(KIV_LIBC_SOURCES
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_string.cpp
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_convert.cpp
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_printf.cpp
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_scanf.cpp
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_memory.cpp
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_stdio.cpp
  ${CMAKE_SOURCE_DIR}/uefi/firmware/libc_environment.cpp)
if(TARGET test_uefi)
  target_sources(test_uefi PRIVATE ${KIV_LIBC_SOURCES})
endif()

set(KIV_GNU_EFI_CRT0 /usr/lib/crt0-efi-x86_64.o)
set(KIV_GNU_EFI_LDS /usr/lib/elf_x86_64_efi.lds)
if(NOT EXISTS ${KIV_GNU_EFI_CRT0} OR NOT EXISTS ${KIV_GNU_EFI_LDS} OR NOT EXISTS /usr/lib/libgnuefi.a)
  message(STATUS "gnu-efi is not installed: KIV.efi is not built")
  return()
endif()

file(GLOB KIV_FIRMWARE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/uefi/firmware/*.cpp)

add_library(kivefi OBJECT EXCLUDE_FROM_ALL ${KIV_SYSTEM_SOURCES} ${KIV_FIRMWARE_SOURCES})
target_include_directories(kivefi PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(kivefi SYSTEM PRIVATE ${KIV_EFI_INCLUDES})
# Replaces the directory's options (the sanitizers have no run time in firmware). One optimisation
# level is shipped: the run-time routines the compiler asks for depend on it. The compiler must not
# turn the C library's own loops into calls to memset and memcpy, which would call themselves.
# System code warnings are the host build's to refuse; the image's own files refuse them here.
set_target_properties(kivefi PROPERTIES COMPILE_OPTIONS
  "-O2;-ffreestanding;-fno-exceptions;-fno-rtti;-fno-threadsafe-statics;-fno-asynchronous-unwind-tables;-fno-unwind-tables;-fno-stack-protector;-fno-stack-check;-fcf-protection=none;-mno-red-zone;-fpic;-fvisibility=hidden;-fno-tree-loop-distribute-patterns;-Wall;-Wextra")
set_source_files_properties(${KIV_FIRMWARE_SOURCES} PROPERTIES COMPILE_OPTIONS -Werror)

set(KIV_EFI_SO ${CMAKE_BINARY_DIR}/kiv-efi.so)
set(KIV_EFI_IMAGE ${CMAKE_BINARY_DIR}/KIV.efi)
add_custom_command(OUTPUT ${KIV_EFI_IMAGE}
  # --no-undefined: every routine the system code calls must be in the image.
  COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc -shared -Bsymbolic --no-undefined -T ${KIV_GNU_EFI_LDS}
          ${KIV_GNU_EFI_CRT0} $<TARGET_OBJECTS:kivefi> -L/usr/lib -lgnuefi -o ${KIV_EFI_SO}
  COMMAND ${CMAKE_COMMAND} -DKIV_EFI_SO=${KIV_EFI_SO} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .init_array -j .dynamic -j .dynsym -j .rel -j .rela
          -j .rel.* -j .rela.* -j .reloc --target efi-app-x86_64 --subsystem=10 ${KIV_EFI_SO} ${KIV_EFI_IMAGE}
  DEPENDS kivefi $<TARGET_OBJECTS:kivefi> ${KIV_GNU_EFI_CRT0} ${KIV_GNU_EFI_LDS}
  COMMENT "Linking KIV.efi"
  COMMAND_EXPAND_LISTS VERBATIM)
# Neither the images nor their objects are part of the default build: an edit of the system code
# would compile it a second time and relink both images on every turn. ./test.sh builds them, and the QEMU tests bring them up to date
# first (the uefi_images step below), so no run ever boots a stale image.
add_custom_target(kiv_efi DEPENDS ${KIV_EFI_IMAGE})

# KIV-PROBE.efi, for the QEMU tests only: the same objects with a main that prints what the platform
# layer finds on real firmware. Never installed.
add_library(kivprobe OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/uefi/probe/kiv_probe.cpp)
target_include_directories(kivprobe PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(kivprobe SYSTEM PRIVATE ${KIV_EFI_INCLUDES})
get_target_property(kiv_efi_options kivefi COMPILE_OPTIONS)
set_target_properties(kivprobe PROPERTIES COMPILE_OPTIONS "${kiv_efi_options};-Werror")
set(KIV_PROBE_SO ${CMAKE_BINARY_DIR}/kiv-probe.so)
set(KIV_PROBE_IMAGE ${CMAKE_BINARY_DIR}/KIV-PROBE.efi)
add_custom_command(OUTPUT ${KIV_PROBE_IMAGE}
  COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc -shared -Bsymbolic --no-undefined -T ${KIV_GNU_EFI_LDS}
          ${KIV_GNU_EFI_CRT0} $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:kivprobe> -L/usr/lib -lgnuefi -o ${KIV_PROBE_SO}
  COMMAND ${CMAKE_COMMAND} -DKIV_EFI_SO=${KIV_PROBE_SO} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .init_array -j .dynamic -j .dynsym -j .rel -j .rela
          -j .rel.* -j .rela.* -j .reloc --target efi-app-x86_64 --subsystem=10 ${KIV_PROBE_SO} ${KIV_PROBE_IMAGE}
  DEPENDS kivefi kivprobe $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:kivprobe> ${KIV_GNU_EFI_CRT0} ${KIV_GNU_EFI_LDS}
  COMMENT "Linking KIV-PROBE.efi"
  COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(kiv_probe_efi DEPENDS ${KIV_PROBE_IMAGE})

# The smoke test boots the image in QEMU with OVMF when they are installed.
find_program(KIV_QEMU qemu-system-x86_64)
find_program(KIV_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
find_program(KIV_MCOPY mcopy)
set(KIV_OVMF_CODE /usr/share/OVMF/OVMF_CODE_4M.fd)
if(BUILD_TESTING AND KIV_QEMU AND KIV_MKFS_FAT AND KIV_MCOPY AND EXISTS ${KIV_OVMF_CODE})
  add_test(NAME uefi_images COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target kiv_efi kiv_probe_efi)
  # The boots wait on QEMU more than they compute: they start first, beside the host tests,
  # instead of ending the run alone.
  set_tests_properties(uefi_images PROPERTIES FIXTURES_SETUP uefi_images TIMEOUT 600 COST 1000)
  add_test(NAME qemu_smoke COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/smoke.sh ${KIV_EFI_IMAGE} "" ${KIV_PROBE_IMAGE})
  set_tests_properties(qemu_smoke PROPERTIES TIMEOUT 120 COST 1000 ENVIRONMENT "KIV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                                  FIXTURES_REQUIRED uefi_images)
  # The probe's own boot learns QEMU's network models; the other network tests take the map it
  # leaves instead of a boot of their own.
  set(KIV_QEMU_MODELS_MAP ${CMAKE_BINARY_DIR}/qemu-network-models.map)
  add_test(NAME qemu_probe COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/probe.sh ${KIV_PROBE_IMAGE})
  set_tests_properties(qemu_probe PROPERTIES TIMEOUT 120 COST 1000 FIXTURES_REQUIRED uefi_images
                                  FIXTURES_SETUP qemu_network_models
                                  ENVIRONMENT "KIV_QEMU_MODELS_OUT=${KIV_QEMU_MODELS_MAP}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/uefi_test_probe.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/uefi_pelto_probe.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/uefi_nic_probe.cmake)
