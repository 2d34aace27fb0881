// The firmware-update and remote-management clients as a part of the simulated board: they take
// over the engine's "fwu" and "rdv" clients at power-on, from the [engine] keys below, and give
// the HCI client its data item. Nothing of theirs changes, so they keep no state file.
#include <cstdlib>
#include <string>

#include "sim/board/board.h"
#include "sim/engine/engine_board.h"
#include "sim/engine/query_clients.h"

namespace sim {

namespace {

constexpr char kPartName[] = "engine-queries";
// Upper bound for every [engine] number that word() narrows to 32 bits; a larger value fails
// power-on instead of being truncated.
constexpr uint64_t kMaxWord = 0xFFFFFFFF;
constexpr size_t kMacSize = 6;
constexpr size_t kRecordSize = 16;
constexpr size_t kDataItemMax = 255;

// "00:1B:21:0A:0B:0C" (colons, dashes or nothing between the bytes).
bool ParseMac(const std::string &text, std::array<uint8_t, kMacSize> *mac) {
  // Separators are dropped wherever they stand, so both "001B210A0B0C" and "00-1B:21:0A0B0C"
  // parse; what remains must be exactly twelve characters, two per byte.
  std::string digits;
  for (char c : text)
    if (c != ':' && c != '-') digits += c;
  if (digits.size() != 2 * kMacSize) return false;
  for (size_t i = 0; i < kMacSize; ++i) {
    char *end = nullptr;
    const std::string pair = digits.substr(2 * i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    // Each pair must be consumed entirely by strtoul, so "G1" stops at "G" and fails. A leading
    // "+" is rejected because strtoul would take "+1" as 1; dashes never reach here because they
    // were stripped.
    if (*end != '\0' || pair[0] == '-' || pair[0] == '+') return false;
    (*mac)[i] = static_cast<uint8_t>(value);
  }
  return true;
}

class QueryPart : public BoardPart {
 public:
  // Runs at power-on; a board without an engine has nothing to replace and succeeds. Each error
  // names the key and where it was set via board.Where, and PowerOn returns false at the first bad
  // key.
  bool PowerOn(Board &board, std::string *error) override {
    Engine *engine = EngineOf(board);
    if (!engine) return true;
    // Checked together before any is read, so an oversized value in any of these keys fails
    // power-on before a client is replaced. wlan_present and the other fault flags are not in the
    // list because they are only compared with zero.
    for (const char *key : {"fwu_capabilities", "fwu_features", "fwu_platform_type", "fwu_oem_id_status",
                            "fwu_max_message_length", "fault_fwu_partition_count", "lan_settings", "wlan_settings",
                            "lan_ipv4", "wlan_ipv4", "lan_ipv6_word", "wlan_ipv6_word", "rdv_state_11",
                            "rdv_state_2b", "fault_rdv_status", "fault_hci_data_item_length"}) {
      if (board.Number("engine", key) > kMaxWord) {
        *error = board.Where("engine", key) + "[engine] " + key + " is a 32-bit number";
        return false;
      }
    }
    // Narrowing loses nothing here because the loop above limited each listed key to 0xFFFFFFFF.
    auto word = [&](const char *key) { return static_cast<uint32_t>(board.Number("engine", key)); };
    FwuSettings fwu;
    fwu.capabilities = word("fwu_capabilities");
    fwu.features = word("fwu_features");
    fwu.platform_type = word("fwu_platform_type");
    fwu.oem_id_status = word("fwu_oem_id_status");
    // wlan_present drives both the WCOD entry of the partition list and the wireless interface
    // below.
    fwu.wcod = board.Number("engine", "wlan_present") != 0;
    fwu.empty_reply = board.Number("engine", "fault_fwu_empty_reply") != 0;
    fwu.partition_count = word("fault_fwu_partition_count");

    RdvSettings rdv;
    // The wired interface follows the chipset's own lan key, not an [engine] key.
    rdv.lan.present = board.Number("chipset", "lan") != 0;
    rdv.wlan.present = board.Number("engine", "wlan_present") != 0;
    // Each pair binds a key to the array it fills, so one loop validates both addresses.
    for (auto [key, mac] : {std::pair{"lan_mac", &rdv.lan.mac}, std::pair{"wlan_mac", &rdv.wlan.mac}}) {
      if (!ParseMac(board.Text("engine", key), mac)) {
        *error = board.Where("engine", key) + "[engine] " + key + " is a MAC address of six hexadecimal bytes";
        return false;
      }
    }
    rdv.lan.settings = word("lan_settings");
    rdv.wlan.settings = word("wlan_settings");
    rdv.lan.ipv4 = word("lan_ipv4");
    rdv.wlan.ipv4 = word("wlan_ipv4");
    rdv.lan.ipv6_word = word("lan_ipv6_word");
    rdv.wlan.ipv6_word = word("wlan_ipv6_word");
    rdv.state_11 = word("rdv_state_11");
    rdv.state_2b = word("rdv_state_2b");
    const std::string record = board.Text("engine", "rdv_record_5c");
    // Copies at most 16 bytes of the text; shorter text leaves the remaining bytes at their
    // initial zero, e.g. "ABC" gives three bytes and then thirteen zeros.
    for (size_t i = 0; i < kRecordSize && i < record.size(); ++i) rdv.record_5c[i] = static_cast<uint8_t>(record[i]);
    rdv.forced_status = word("fault_rdv_status");
    rdv.short_ipv6 = board.Number("engine", "fault_rdv_short_ipv6") != 0;

    const uint32_t fwu_max = word("fwu_max_message_length");
    // An announced length of 0 falls back to kFwuClientMaxMessage (512); the RDV client always
    // gets its fixed limit inside InstallQueryClients.
    InstallQueryClients(engine->bus(), fwu, rdv, fwu_max == 0 ? kFwuClientMaxMessage : fwu_max);

    const std::string item = board.Text("engine", "hci_data_item");
    if (item.size() > kDataItemMax) {
      *error = board.Where("engine", "hci_data_item") + "[engine] hci_data_item is at most 255 characters";
      return false;
    }
    // Without the fault key the claimed length equals the text, e.g. the default "KIV-SIM" claims
    // 7; with it any 32-bit value is claimed while the data stays the text itself.
    const uint32_t claim = board.Given("engine", "fault_hci_data_item_length")
                               ? word("fault_hci_data_item_length")
                               : static_cast<uint32_t>(item.size());
    engine->SetDataItem(std::vector<uint8_t>(item.begin(), item.end()), claim);
    return true;
  }
};

// Registers the part under kPartName with the given number, its key table (section, key, kind,
// default, help, where nullptr gives no default) and a factory that creates one QueryPart.
BoardPartRegistration registration({
    kPartName,
    42,
    {
        {"engine", "fwu_capabilities", BoardKeyKind::kNumber, "0",
         "capability word of the firmware-update client: bit 0 full firmware, 1 standard, 2 5 MB image, "
         "3 small business, 6 Walu, 8 H platform, 9 LP platform, 17 IPv6, 28 verified boot, 29 Veyra"},
        {"engine", "fwu_features", BoardKeyKind::kNumber, "0",
         "feature-enablement word: bit 2 remote management, 4 touch, 10 QUIBB, 31 NFC"},
        {"engine", "fwu_platform_type", BoardKeyKind::kNumber, "0", "platform type word of the firmware-update client"},
        {"engine", "fwu_oem_id_status", BoardKeyKind::kNumber, "129",
         "status of the OEM-id reply: 0 an OEM id is held, 129 none"},
        {"engine", "fwu_max_message_length", BoardKeyKind::kNumber, "512",
         "maximum message length the firmware-update client announces"},
        {"engine", "fault_fwu_empty_reply", BoardKeyKind::kNumber, "0",
         "fault: every firmware-update reply is 0 bytes long"},
        {"engine", "fault_fwu_partition_count", BoardKeyKind::kNumber, "0",
         "fault: the partition count the partition-attribute reply claims (0: the real one)"},
        {"engine", "wlan_present", BoardKeyKind::kNumber, "0",
         "1: the engine serves a wireless interface (remote management, wireless code partition)"},
        {"engine", "lan_mac", BoardKeyKind::kText, "00:1B:21:00:00:01",
         "MAC address of the wired interface as remote management reports it (when [chipset] lan = 1)"},
        {"engine", "wlan_mac", BoardKeyKind::kText, "00:1B:21:00:00:02",
         "MAC address of the wireless interface (when wlan_present = 1)"},
        {"engine", "lan_settings", BoardKeyKind::kNumber, "1", "settings word of the wired interface"},
        {"engine", "wlan_settings", BoardKeyKind::kNumber, "1", "settings word of the wireless interface"},
        {"engine", "lan_ipv4", BoardKeyKind::kNumber, "0", "IPv4 address word of the wired interface"},
        {"engine", "wlan_ipv4", BoardKeyKind::kNumber, "0", "IPv4 address word of the wireless interface"},
        {"engine", "lan_ipv6_word", BoardKeyKind::kNumber, "0",
         "nonzero: the wired interface has an IPv6 address configured"},
        {"engine", "wlan_ipv6_word", BoardKeyKind::kNumber, "0",
         "nonzero: the wireless interface has an IPv6 address configured"},
        {"engine", "rdv_state_11", BoardKeyKind::kNumber, "0", "state word remote management answers to 0x04000011"},
        {"engine", "rdv_state_2b", BoardKeyKind::kNumber, "0", "state word remote management answers to 0x0400002B"},
        {"engine", "rdv_record_5c", BoardKeyKind::kText, nullptr,
         "up to 16 characters remote management answers to 0x0400005C (the rest zeros)"},
        {"engine", "fault_rdv_status", BoardKeyKind::kNumber, "0",
         "fault: status of every remote-management reply (0: the real one)"},
        {"engine", "fault_rdv_short_ipv6", BoardKeyKind::kNumber, "0",
         "fault: the IPv6 settings reply ends before its address-configured word"},
        {"engine", "hci_data_item", BoardKeyKind::kText, "KIV-SIM",
         "data item 31 the HCI client hands out (at most 255 characters)"},
        {"engine", "fault_hci_data_item_length", BoardKeyKind::kNumber, nullptr,
         "fault: the length the data-item reply claims, whatever the data holds (at most 255 is sent)"},
    },
    [] { return std::make_unique<QueryPart>(); },
});

}  // namespace

}  // namespace sim
