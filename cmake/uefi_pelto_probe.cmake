# KIV-PELTO-PROBE.efi, for the QEMU tests only: the system objects with a main that runs the
# fast-Ethernet module on the functions QEMU offers of that family. Included by uefi.cmake once
# the system objects (kivefi) exist; built with KIV-PROBE.efi. Never installed.
add_library(kivpeltoprobe OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/uefi/probe/pelto_probe.cpp)
target_include_directories(kivpeltoprobe PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(kivpeltoprobe SYSTEM PRIVATE ${KIV_EFI_INCLUDES})
set_target_properties(kivpeltoprobe PROPERTIES COMPILE_OPTIONS "${kiv_efi_options};-Werror")
set(KIV_PELTO_PROBE_SO ${CMAKE_BINARY_DIR}/kiv-pelto-probe.so)
set(KIV_PELTO_PROBE_IMAGE ${CMAKE_BINARY_DIR}/KIV-PELTO-PROBE.efi)
add_custom_command(OUTPUT ${KIV_PELTO_PROBE_IMAGE}
  COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc -shared -Bsymbolic --no-undefined -T ${KIV_GNU_EFI_LDS}
          ${KIV_GNU_EFI_CRT0} $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:kivpeltoprobe> -L/usr/lib -lgnuefi
          -o ${KIV_PELTO_PROBE_SO}
  COMMAND ${CMAKE_COMMAND} -DKIV_EFI_SO=${KIV_PELTO_PROBE_SO} -P ${CMAKE_SOURCE_DIR}/cmake/uefi.cmake
  COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .init_array -j .dynamic -j .dynsym -j .rel -j .rela
          -j .rel.* -j .rela.* -j .reloc --target efi-app-x86_64 --subsystem=10 ${KIV_PELTO_PROBE_SO}
          ${KIV_PELTO_PROBE_IMAGE}
  DEPENDS kivefi kivpeltoprobe $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:kivpeltoprobe> ${KIV_GNU_EFI_CRT0}
          ${KIV_GNU_EFI_LDS}
  COMMENT "Linking KIV-PELTO-PROBE.efi"
  COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(kiv_pelto_probe_efi DEPENDS ${KIV_PELTO_PROBE_IMAGE})
# Brought up to date wherever KIV-PROBE.efi is (the uefi_images step of the QEMU tests included).
add_dependencies(kiv_probe_efi kiv_pelto_probe_efi)

if(BUILD_TESTING AND KIV_QEMU AND KIV_MKFS_FAT AND KIV_MCOPY AND EXISTS ${KIV_OVMF_CODE})
  add_test(NAME qemu_pelto COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/pelto.sh ${KIV_PROBE_IMAGE} ${KIV_PELTO_PROBE_IMAGE})
  set_tests_properties(qemu_pelto PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED uefi_images)
endif()
