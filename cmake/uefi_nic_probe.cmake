# KIV-NICPROBE.efi, for the QEMU tests only: the system objects with a main that runs the gigabit
# module on the functions QEMU offers of that family. Included by uefi.cmake once the system
# objects (kivefi) exist; built with KIV-PROBE.efi. Never installed.
add_library(kivnicprobe OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/uefi/probe/nic_probe.cpp)
target_include_directories(kivnicprobe PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(kivnicprobe SYSTEM PRIVATE ${KIV_EFI_INCLUDES})
set_target_properties(kivnicprobe PROPERTIES COMPILE_OPTIONS "${kiv_efi_options};-Werror")
set(KIV_NIC_PROBE_SO ${CMAKE_BINARY_DIR}/kiv-nic-probe.so)
set(KIV_NIC_PROBE_IMAGE ${CMAKE_BINARY_DIR}/KIV-NICPROBE.efi)
add_custom_command(OUTPUT ${KIV_NIC_PROBE_IMAGE}
  COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc -shared -Bsymbolic --no-undefined -T ${KIV_GNU_EFI_LDS}
          ${KIV_GNU_EFI_CRT0} $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:kivnicprobe> -L/usr/lib -lgnuefi
          -o ${KIV_NIC_PROBE_SO}
  COMMAND ${CMAKE_COMMAND} -DKIV_EFI_SO=${KIV_NIC_PROBE_SO} -P ${CMAKE_SOURCE_DIR}/cmake/uefi.cmake
  COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .init_array -j .dynamic -j .dynsym -j .rel -j .rela
          -j .rel.* -j .rela.* -j .reloc --target efi-app-x86_64 --subsystem=10 ${KIV_NIC_PROBE_SO}
          ${KIV_NIC_PROBE_IMAGE}
  DEPENDS kivefi kivnicprobe $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:kivnicprobe> ${KIV_GNU_EFI_CRT0}
          ${KIV_GNU_EFI_LDS}
  COMMENT "Linking KIV-NICPROBE.efi"
  COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(kiv_nic_probe_efi DEPENDS ${KIV_NIC_PROBE_IMAGE})
# Brought up to date wherever KIV-PROBE.efi is (the uefi_images step of the QEMU tests included).
add_dependencies(kiv_probe_efi kiv_nic_probe_efi)

if(BUILD_TESTING AND KIV_QEMU AND KIV_MKFS_FAT AND KIV_MCOPY AND EXISTS ${KIV_OVMF_CODE})
  add_test(NAME qemu_nic_probe COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/nic_probe.sh ${KIV_NIC_PROBE_IMAGE})
  set_tests_properties(qemu_nic_probe PROPERTIES TIMEOUT 150 FIXTURES_REQUIRED uefi_images)
endif()
