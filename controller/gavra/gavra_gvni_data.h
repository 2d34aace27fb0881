// The server controllers' private state, their member of gavra_hw::family_data (gavra_hw.h
// includes it before the union; the routines are in gavra_gvni.h).
#pragma once

#include <cstdint>

struct gavra_family_data_gvni {
  bool sgmii_link;            // SGMII to an external PHY, whose media is copper
  bool global_reset_request;  // the next gvti-style reset is a global device reset; consumed by it
  bool eee_off;               // energy-efficient Ethernet disabled by the adapter module
  bool sfp_present;           // an SFP or soldered-down module was identified
  bool smbi_clear_once;       // the flash-less parts may force a stuck SMBI free once
  uint32_t mtu_bytes;
  uint8_t sfp_compliance;     // the module's Ethernet compliance byte
  uint8_t active_port;        // 1 copper, 2 fiber: which side of a media-swapping PHY has link
  bool port_changed;          // active_port changed; the adapter module clears it
};

