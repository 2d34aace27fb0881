# KIV-NICPROBE.efi, for the QEMU tests only: the system objects with a main that runs the gigabit
# module on the functions QEMU offers of that family.
kiv_test_probe_image(kiv_nic_probe_efi ${CMAKE_SOURCE_DIR}/uefi/probe/nic_probe.cpp KIV-NICPROBE.efi)
set(KIV_NIC_PROBE_IMAGE ${CMAKE_BINARY_DIR}/KIV-NICPROBE.efi)

if(BUILD_TESTING AND KIV_QEMU AND KIV_MKFS_FAT AND KIV_MCOPY AND EXISTS ${KIV_OVMF_CODE})
  add_test(NAME qemu_nic_probe COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/nic_probe.sh ${KIV_NIC_PROBE_IMAGE})
  set_tests_properties(qemu_nic_probe PROPERTIES TIMEOUT 150 COST 1000 FIXTURES_REQUIRED "uefi_images;qemu_network_models"
                                  ENVIRONMENT "KIV_QEMU_MODELS=${KIV_QEMU_MODELS_MAP}")
endif()
