// Firmware tables of the simulated board that tools find by scanning low memory: the ACPI root
// pointer ("RSD PTR ", revision 0: the RSDT address at 16), the RSDT, "MCFG" (the host bridge's
// configuration window as its first allocation), "ASF!", the PCI interrupt routing table "$PIR"
// and the iSCSI boot firmware table "iBFT". Tables are laid out as the published formats give
// them, with their checksums; they live in the legacy BIOS area (bios_area.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Machine;

// A 36-byte ACPI description header followed by the body, length and checksum filled in.
std::vector<uint8_t> BuildAcpiTable(const char signature[4], const std::vector<uint8_t> &body, uint8_t revision = 1);
std::vector<uint8_t> BuildRsdp(uint32_t rsdt_address);
std::vector<uint8_t> BuildRsdt(const std::vector<uint32_t> &entries);
// One allocation: base, segment 0, buses 0 to bus_count - 1.
std::vector<uint8_t> BuildMcfg(uint64_t base, uint32_t bus_count);
std::vector<uint8_t> BuildAsf();
// A routing table header of the given size (32 is the header alone) with zeroed slot entries.
std::vector<uint8_t> BuildPir(uint16_t size);
// Bus/device/function words: bus in bits 15:8, device 7:3, function 2:0.
std::vector<uint8_t> BuildIbft(uint16_t nic1, uint16_t nic2, const std::string &oem_id);

// Offsets in the iBFT that scanners read.
constexpr uint32_t kIbftNic1Bdf = 248;
constexpr uint32_t kIbftNic2Bdf = 408;

}  // namespace sim
