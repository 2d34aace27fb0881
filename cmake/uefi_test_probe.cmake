# Probe images for the QEMU tests only: the system objects (kivefi) with a main of their own,
# linked as KIV.efi is. Each is brought up to date wherever KIV-PROBE.efi is (the uefi_images step
# of the QEMU tests included) and never installed. Included by uefi.cmake once kivefi exists.
#   kiv_test_probe_image(TARGET SOURCE IMAGE): target TARGET builds ${CMAKE_BINARY_DIR}/IMAGE.
function(kiv_test_probe_image target source image)
  set(objects ${target}_objects)
  add_library(${objects} OBJECT EXCLUDE_FROM_ALL ${source})
  target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR})
  target_include_directories(${objects} SYSTEM PRIVATE ${KIV_EFI_INCLUDES})
  set_target_properties(${objects} PROPERTIES COMPILE_OPTIONS "${kiv_efi_options};-Werror")
  set(so ${CMAKE_BINARY_DIR}/${target}.so)
  set(out ${CMAKE_BINARY_DIR}/${image})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc -shared -Bsymbolic --no-undefined -T ${KIV_GNU_EFI_LDS}
            ${KIV_GNU_EFI_CRT0} $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:${objects}> -L/usr/lib -lgnuefi
            -o ${so}
    COMMAND ${CMAKE_COMMAND} -DKIV_EFI_SO=${so} -P ${CMAKE_SOURCE_DIR}/cmake/uefi.cmake
    COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .init_array -j .dynamic -j .dynsym -j .rel -j .rela
            -j .rel.* -j .rela.* -j .reloc --target efi-app-x86_64 --subsystem=10 ${so} ${out}
    DEPENDS kivefi ${objects} $<TARGET_OBJECTS:kivefi> $<TARGET_OBJECTS:${objects}> ${KIV_GNU_EFI_CRT0}
            ${KIV_GNU_EFI_LDS}
    COMMENT "Linking ${image}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
  add_dependencies(kiv_probe_efi ${target})
endfunction()
