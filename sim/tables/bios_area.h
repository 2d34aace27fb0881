// The legacy BIOS area, physical 0xE0000-0xFFFFF, where firmware leaves the anchors that tools
// find by scanning (the SMBIOS entry point "_SM_", the ACPI root pointer "RSD PTR "). It is host
// memory at its own address, so a scan through the CPU seam reads it as RAM, as on a real machine.
//
// Every table builder of a board places its anchor here; the area belongs to the machine that
// attached it last. Anchors sit on 16-byte steps, as scanners step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class Machine;

constexpr uint64_t kBiosAreaBase = 0xE0000;
constexpr uint64_t kBiosAreaSize = 0x20000;

// Maps the area (once per process: its address is fixed), adds it to the machine's RAM and, when
// the machine was not the one attached, clears it. Returns false when the host refuses the address.
bool AttachBiosArea(Machine &machine);

// Removes the area from the machine's RAM; the host mapping stays for a later machine.
void DetachBiosArea(Machine &machine);

// Copies length bytes to the next free 16-byte step at or above the lowest address; returns the
// physical address, or 0 when the area is not attached or has no room left.
uint64_t PlaceInBiosArea(const void *data, size_t length);

}  // namespace sim
