# KIV-PELTO-PROBE.efi, for the QEMU tests only: the system objects with a main that runs the
# fast-Ethernet module on the functions QEMU offers of that family.
kiv_test_probe_image(kiv_pelto_probe_efi ${CMAKE_SOURCE_DIR}/uefi/probe/pelto_probe.cpp KIV-PELTO-PROBE.efi)
set(KIV_PELTO_PROBE_IMAGE ${CMAKE_BINARY_DIR}/KIV-PELTO-PROBE.efi)

if(BUILD_TESTING AND KIV_QEMU AND KIV_MKFS_FAT AND KIV_MCOPY AND EXISTS ${KIV_OVMF_CODE})
  add_test(NAME qemu_pelto COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/pelto.sh ${KIV_PROBE_IMAGE} ${KIV_PELTO_PROBE_IMAGE})
  set_tests_properties(qemu_pelto PROPERTIES TIMEOUT 300 COST 1000 FIXTURES_REQUIRED "uefi_images;qemu_network_models"
                                  ENVIRONMENT "KIV_QEMU_MODELS=${KIV_QEMU_MODELS_MAP}")
endif()
