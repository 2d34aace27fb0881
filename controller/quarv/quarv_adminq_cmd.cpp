/*
 * Builds the controller's admin-queue commands and reads their replies. Most routines fill a
 * parameter record, copy it into the descriptor's 16-byte parameter area, attach an optional
 * buffer with flags from buffer_flags, and hand the descriptor to quarv_aq_send_command; the same
 * descriptor is then read back with get_params, so it serves as both request and answer. Replies
 * land either in caller pointers or in the hw record: capability elements go into its function or
 * device capability set, and link fields go into link_status. link_status_needed decides whether
 * the link queries ask the firmware again or reuse the stored status. Buffer lengths are checked
 * in a wider type before they narrow to the descriptor's 16-bit length.
 */
#include "controller/quarv/quarv_adminq_cmd.h"

#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// Copies exactly QUARV_AQ_PARAMS_SIZE bytes, so every params pointer handed here must point to at
// least that many readable bytes; the routines with no parameters pass a zeroed array of that size
// for this reason.
void put_params(quarv_aq_descriptor *descriptor, const void *params) {
  quarv_memcpy((uint8_t *)descriptor + QUARV_AQ_PARAMS_OFFSET, params, QUARV_AQ_PARAMS_SIZE, QUARV_HOST_TO_HOST);
}

// The reverse of put_params: the caller's record must have room for the whole 16-byte area,
// whatever part of it the caller reads.
void get_params(const quarv_aq_descriptor *descriptor, void *params) {
  quarv_memcpy(params, (const uint8_t *)descriptor + QUARV_AQ_PARAMS_OFFSET, QUARV_AQ_PARAMS_SIZE, QUARV_HOST_TO_HOST);
}

// The flags of an attached buffer: out when the firmware reads it.
uint16_t buffer_flags(uint32_t length, bool out) {
  // The limit is strict: 512 bytes gets only BUF, plus RD when out, while 600 bytes sent out gets
  // BUF|RD|LB, which is 0x1000|0x0400|0x0200 = 0x1600.
  uint16_t flags = QUARV_AQ_FLAG_BUF;
  if (out) flags |= QUARV_AQ_FLAG_RD;
  if (length > QUARV_AQ_LARGE_BUFFER) flags |= QUARV_AQ_FLAG_LB;
  return flags;
}

// A command whose parameter area is one record and whose buffer, if any, goes by the rule.
int send_simple(quarv_hw *hw, uint16_t opcode, const void *params, void *buffer, uint16_t length, bool out,
                quarv_aq_cmd_details *details, quarv_aq_descriptor *answer) {
  // answer is filled here and passed to the send, and callers read the firmware's parameters from
  // it afterwards; it must outlive the call, which is why each caller passes a local descriptor.
  quarv_aq_fill_default_descriptor(answer, opcode);
  put_params(answer, params);
  // With no buffer, no buffer flags are set and the length is still passed to the send as given.
  if (buffer != nullptr) answer->flags |= buffer_flags(length, out);
  return quarv_aq_send_command(hw, answer, buffer, length, details);
}

struct capability_element {
  uint16_t id;
  uint32_t number, logical_id, physical_id;
};

// Each element is read field by field from fixed offsets: id from the first two bytes, then
// number, logical_id and physical_id from offsets 4, 8 and 12. Every element in the caller's
// buffer therefore needs at least 16 bytes.
capability_element read_element(const uint8_t *bytes) {
  capability_element e;
  quarv_memcpy(&e.id, bytes, sizeof(e.id), QUARV_HOST_TO_HOST);
  quarv_memcpy(&e.number, bytes + 4, sizeof(e.number), QUARV_HOST_TO_HOST);
  quarv_memcpy(&e.logical_id, bytes + 8, sizeof(e.logical_id), QUARV_HOST_TO_HOST);
  quarv_memcpy(&e.physical_id, bytes + 12, sizeof(e.physical_id), QUARV_HOST_TO_HOST);
  return e;
}

void set_when_one(uint8_t *flag, uint32_t number) {
  // Only sets the flag and never clears it, so a flag set by an earlier parse stays set even when
  // a later element reports a number other than 1.
  if (number == 1) *flag = 1;
}

int send_filters(quarv_hw *hw, uint16_t opcode, uint16_t element_id, void *entries, uint32_t count,
                 uint32_t element_size, quarv_aq_cmd_details *details) {
  // The buffer's length is checked before it narrows to the descriptor's 16 bits.
  const uint32_t length = count * element_size;
  // The product is checked in 32 bits. For example, with a 16-byte element, 4096 entries make
  // 65536 bytes and are refused, while 4095 make 65520 and are sent.
  if (length > UINT16_MAX) return QUARV_ERR_PARAM;
  quarv_aqc_filters params = {};
  params.count = (uint16_t)count;
  // The valid bit is ORed into the caller's element id, so callers pass the bare id.
  params.element_id = (uint16_t)(element_id | QUARV_ELEMENT_ID_VALID);
  quarv_aq_descriptor descriptor;
  // Filter entries always go out to the firmware (RD set), and LB follows from the computed
  // length.
  return send_simple(hw, opcode, &params, entries, (uint16_t)length, true, details, &descriptor);
}

// valid is the mask of bits this command covers; a bit inside the mask but absent from flags is
// sent as off, and bits outside the mask are left out of the request.
int send_promiscuous(quarv_hw *hw, uint16_t element_id, uint16_t flags, uint16_t valid, quarv_aq_cmd_details *details) {
  quarv_aqc_promiscuous params = {};
  params.flags = flags;
  params.valid_flags = valid;
  params.element_id = element_id;
  quarv_aq_descriptor descriptor;
  return send_simple(hw, QUARV_AQC_SET_PROMISCUOUS, &params, nullptr, 0, false, details, &descriptor);
}

void copy_vsi_results(const quarv_aq_descriptor *descriptor, quarv_vsi_context *context) {
  quarv_aqc_vsi_result result;
  get_params(descriptor, &result);
  context->element_id = result.element_id;
  // Three result words are copied from the reply, along with the element id that came back.
  for (uint32_t i = 0; i < 3; ++i) context->results[i] = result.results[i];
}

// The parameters of the three NVM commands; an offset the firmware cannot address is refused.
int send_nvm(quarv_hw *hw, uint16_t opcode, uint8_t module_pointer, uint32_t offset, uint16_t length, void *data,
             uint8_t last_command, bool out, quarv_aq_cmd_details *details) {
  // The offset is refused before anything is sent. Out is false for a read, so the firmware writes
  // into data, and true for an update, where it reads data.
  if (offset >= QUARV_NVM_OFFSET_LIMIT) return QUARV_ERR_PARAM;
  quarv_aqc_nvm params = {};
  params.command_flags = last_command ? QUARV_NVM_LAST_COMMAND : 0u;
  params.module_pointer = module_pointer;
  params.length = length;
  params.offset = offset;
  quarv_aq_descriptor descriptor;
  return send_simple(hw, opcode, &params, data, length, out, details, &descriptor);
}

}  // namespace

int quarv_aq_get_firmware_version(quarv_hw *hw, uint16_t *fw_major, uint16_t *fw_minor, uint16_t *api_major,
                                  uint16_t *api_minor, quarv_aq_cmd_details *details) {
  quarv_aqc_get_version params = {};
  quarv_aq_descriptor descriptor;
  int status = send_simple(hw, QUARV_AQC_GET_VERSION, &params, nullptr, 0, false, details, &descriptor);
  if (status != QUARV_SUCCESS) return status;
  // The reply parameters overwrite the request record, whose fields the send filled with zeros;
  // each non-null output pointer then gets its field, and a null pointer skips it.
  get_params(&descriptor, &params);
  if (fw_major != nullptr) *fw_major = params.fw_major;
  if (fw_minor != nullptr) *fw_minor = params.fw_minor;
  if (api_major != nullptr) *api_major = params.api_major;
  if (api_minor != nullptr) *api_minor = params.api_minor;
  return status;
}

int quarv_aq_request_resource(quarv_hw *hw, uint16_t resource, uint16_t access, uint8_t timeout, uint64_t *remaining,
                              quarv_aq_cmd_details *details) {
  QUARV_TRACE_ENTRY();
  quarv_aqc_resource params = {};
  params.resource_id = resource;
  params.access_type = access;
  params.timeout_or_number = timeout;
  quarv_aq_descriptor descriptor;
  int status = send_simple(hw, QUARV_AQC_REQUEST_RESOURCE, &params, nullptr, 0, false, details, &descriptor);
  // A busy resource still reports how long its owner keeps it.
  if (status == QUARV_SUCCESS || hw->aq.last_send_status == QUARV_AQ_RC_BUSY) {
    get_params(&descriptor, &params);
    if (remaining != nullptr) *remaining = params.remaining_time;
  }
  return status;
}

int quarv_aq_release_resource(quarv_hw *hw, uint16_t resource, uint8_t number, quarv_aq_cmd_details *details) {
  QUARV_TRACE_ENTRY();
  quarv_aqc_resource params = {};
  params.resource_id = resource;
  params.timeout_or_number = number;
  quarv_aq_descriptor descriptor;
  return send_simple(hw, QUARV_AQC_RELEASE_RESOURCE, &params, nullptr, 0, false, details, &descriptor);
}

int quarv_aq_discover_capabilities(quarv_hw *hw, void *buffer, uint16_t length, uint16_t *data_size,
                                   uint16_t list_type, quarv_aq_cmd_details *details) {
  // Only the two capability list types are accepted, and the list type is also used as the opcode.
  if (list_type != QUARV_AQC_FUNCTION_CAPABILITIES && list_type != QUARV_AQC_DEVICE_CAPABILITIES) return QUARV_ERR_PARAM;
  quarv_aqc_capabilities params = {};
  quarv_aq_descriptor descriptor;
  quarv_aq_fill_default_descriptor(&descriptor, list_type);
  // The capability buffer is filled by the firmware, so RD is never set here.
  if (buffer != nullptr) descriptor.flags |= buffer_flags(length, false);
  int status = quarv_aq_send_command(hw, &descriptor, buffer, length, details);
  // The size the firmware reports is stored before the status check, so a caller whose buffer was
  // too small still learns the size it needs.
  if (data_size != nullptr) *data_size = descriptor.datalen;
  if (status != QUARV_SUCCESS) return status;
  get_params(&descriptor, &params);
  // The walk stays inside what the firmware wrote and inside the caller's buffer, whatever count
  // the reply claims.
  uint32_t room = buffer == nullptr ? 0u : (descriptor.datalen < length ? descriptor.datalen : length);
  // Example with 32-byte elements: if the reply claims 10 elements, datalen is 200 and the
  // caller's buffer is 256 bytes, room is 200 and the walk stops after 6 elements. With a null
  // buffer, room is 0 and nothing is parsed.
  uint32_t count = params.element_count;
  if (count > room / QUARV_CAPABILITY_ELEMENT_SIZE) count = room / QUARV_CAPABILITY_ELEMENT_SIZE;
  quarv_parse_discover_capabilities(hw, buffer, count, list_type);
  return status;
}

void quarv_parse_discover_capabilities(quarv_hw *hw, const void *buffer, uint32_t count, uint16_t list_type) {
  // Any list type other than the function list goes to the device capabilities; the entry routine
  // has already limited list_type to those two values.
  quarv_capabilities *caps =
      list_type == QUARV_AQC_FUNCTION_CAPABILITIES ? &hw->function_capabilities : &hw->device_capabilities;
  const uint8_t *bytes = (const uint8_t *)buffer;
  for (uint32_t i = 0; i < count; ++i) {
    const capability_element e = read_element(bytes + i * QUARV_CAPABILITY_ELEMENT_SIZE);
    // Ids that are not listed are ignored. Fields whose ids are absent keep whatever an earlier
    // parse stored.
    switch (e.id) {
      case 0x01: caps->value_01 = e.number; break;
      case 0x02: caps->value_02 = e.number; break;
      case 0x03: caps->value_03 = e.number; break;
      case 0x04: caps->value_04 = e.number; break;
      case 0x05: caps->value_05 = e.number; break;
      case 0x12: set_when_one(&caps->flag_12, e.number); break;
      case 0x13:
        caps->number_13 = e.number;
        caps->logical_id_13 = e.logical_id;
        break;
      case 0x14: set_when_one(&caps->flag_14, e.number); break;
      case 0x15: set_when_one(&caps->flag_15, e.number); break;
      case 0x16: set_when_one(&caps->flag_16, e.number); break;
      case 0x17: caps->number_17 = e.number; break;
      case 0x18:
        if (e.number == 1) {
          caps->flag_18 = 1;
          caps->logical_id_18 = e.logical_id;
          caps->physical_id_18 = e.physical_id;
        }
        break;
      case 0x21: set_when_one(&caps->flag_21, e.number); break;
      case 0x40:
        caps->flag_40 = 1;
        // The element's number is used only when the register bit is set; otherwise the fixed
        // default count is stored, whatever the element says.
        caps->count_40 = (quarv_read_reg(hw, QUARV_REG_CAPABILITY_40_COUNT) & QUARV_CAPABILITY_40_COUNT_BIT)
                             ? e.number
                             : QUARV_CAPABILITY_40_DEFAULT_COUNT;
        caps->logical_id_40 = e.logical_id;
        break;
      case 0x41:
        caps->rx_queue_count = e.number;
        // Both 0x41 and 0x42 write queue_base, so whichever of the two comes later in the list
        // sets it.
        caps->queue_base = e.physical_id;
        break;
      case 0x42:
        caps->tx_queue_count = e.number;
        caps->queue_base = e.physical_id;
        break;
      case 0x43: caps->number_43 = e.number; break;
      case 0x44: caps->number_44 = e.number; break;
      case 0x45:
        caps->flag_45 = 1;
        caps->number_45 = e.number;
        caps->logical_id_45 = e.logical_id;
        break;
      case 0x46: set_when_one(&caps->flag_46, e.number); break;
      case 0x51: set_when_one(&caps->flag_51, e.number); break;
      case 0x61:
        // A physical_id at or past QUARV_QUEUE_REGIONS is dropped, which keeps the index inside
        // the array.
        if (e.physical_id < QUARV_QUEUE_REGIONS) caps->queue_region_flags[e.physical_id] = 1;
        break;
      case 0x62:
        if (e.physical_id < QUARV_QUEUE_REGIONS) caps->second_region_flags[e.physical_id] = 1;
        break;
      case 0x63:
        if (e.number == 1) {
          caps->mdio_port = e.physical_id;
          caps->mdio_port_logical_id = e.logical_id;
        }
        break;
      case 0xF1: set_when_one(&caps->flag_f1, e.number); break;
      case 0xF2: set_when_one(&caps->flag_f2, e.number); break;
      default: break;
    }
  }
  // The parsed marker is set even when count is zero.
  caps->parsed = QUARV_CAPABILITIES_PARSED;
}

int quarv_aq_access_mac_address(quarv_hw *hw, uint8_t write, uint8_t *address, quarv_aq_cmd_details *details) {
  quarv_aqc_mac_address params = {};
  // Only a write needs an address; a read may pass null and then gets nothing copied back.
  if (write && address == nullptr) return QUARV_ERR_PARAM;
  if (write) {
    params.command_flags = QUARV_MAC_ADDRESS_WRITE;
    // For a read the parameter record stays zeroed and only the command flags select the
    // direction.
    quarv_memcpy(params.address, address, QUARV_ETH_ADDR_LEN, QUARV_HOST_TO_HOST);
  }
  quarv_aq_descriptor descriptor;
  int status = send_simple(hw, QUARV_AQC_MAC_ADDRESS, &params, nullptr, 0, false, details, &descriptor);
  if (!write && address != nullptr) {
    get_params(&descriptor, &params);
    quarv_memcpy(address, params.address, QUARV_ETH_ADDR_LEN, QUARV_HOST_TO_HOST);
  }
  return status;
}

int quarv_aq_get_switch_config(quarv_hw *hw, void *buffer, uint16_t length, quarv_aq_cmd_details *details) {
  const uint8_t no_params[QUARV_AQ_PARAMS_SIZE] = {};
  quarv_aq_descriptor descriptor;
  // The switch configuration is written by the firmware into the caller's buffer, and RD stays
  // clear.
  return send_simple(hw, QUARV_AQC_GET_SWITCH_CONFIG, no_params, buffer, length, false, details, &descriptor);
}

int quarv_aq_create_vsi(quarv_hw *hw, quarv_vsi_context *context, quarv_aq_cmd_details *details) {
  quarv_aqc_vsi_request params = {};
  params.element_id = context->uplink_id;
  params.second_type = context->second_type;
  params.connection_type = context->connection_type;
  params.connection_flags = context->connection_flags;
  quarv_aq_descriptor descriptor;
  // The context's info block goes out as a fixed QUARV_VSI_CONTEXT_BLOCK-sized buffer, so info
  // must hold at least that many bytes. The request's element id comes from uplink_id, not from
  // the context's element_id.
  int status = send_simple(hw, QUARV_AQC_CREATE_VSI, &params, context->info, QUARV_VSI_CONTEXT_BLOCK, true, details,
                           &descriptor);
  if (status == QUARV_SUCCESS) copy_vsi_results(&descriptor, context);
  return status;
}

int quarv_aq_update_vsi_context(quarv_hw *hw, quarv_vsi_context *context, quarv_aq_cmd_details *details) {
  quarv_aqc_vsi_request params = {};
  params.element_id = context->element_id;
  quarv_aq_descriptor descriptor;
  // Unlike create and get, the update does not copy results back into the context.
  return send_simple(hw, QUARV_AQC_UPDATE_VSI, &params, context->info, QUARV_VSI_CONTEXT_BLOCK, true, details,
                     &descriptor);
}

int quarv_aq_get_vsi_context(quarv_hw *hw, quarv_vsi_context *context) {
  quarv_aqc_vsi_request params = {};
  params.element_id = context->element_id;
  quarv_aq_descriptor descriptor;
  // Here the firmware fills context->info, and no command details are passed, so the send runs
  // with its own defaults.
  int status = send_simple(hw, QUARV_AQC_GET_VSI, &params, context->info, QUARV_VSI_CONTEXT_BLOCK, false, nullptr,
                           &descriptor);
  if (status == QUARV_SUCCESS) copy_vsi_results(&descriptor, context);
  return status;
}

int quarv_aq_add_mac_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint16_t count,
                                  quarv_aq_cmd_details *details) {
  // MAC-VLAN counts are 16 bits wide, so send_filters' length check is what catches a product over
  // 65535.
  if (count == 0 || entries == nullptr || hw == nullptr) return QUARV_ERR_PARAM;
  return send_filters(hw, QUARV_AQC_ADD_MAC_VLAN, element_id, entries, count, QUARV_MAC_VLAN_ELEMENT_SIZE, details);
}

int quarv_aq_remove_mac_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint16_t count,
                                     quarv_aq_cmd_details *details) {
  if (count == 0 || entries == nullptr || hw == nullptr) return QUARV_ERR_PARAM;
  return send_filters(hw, QUARV_AQC_REMOVE_MAC_VLAN, element_id, entries, count, QUARV_MAC_VLAN_ELEMENT_SIZE, details);
}

int quarv_aq_add_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count,
                              quarv_aq_cmd_details *details) {
  // The VLAN variants check only the count; entries is not tested for null here.
  if (count == 0) return QUARV_ERR_PARAM;
  return send_filters(hw, QUARV_AQC_ADD_VLAN, element_id, entries, count, QUARV_VLAN_ELEMENT_SIZE, details);
}

int quarv_aq_remove_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count,
                                 quarv_aq_cmd_details *details) {
  if (count == 0) return QUARV_ERR_PARAM;
  return send_filters(hw, QUARV_AQC_REMOVE_VLAN, element_id, entries, count, QUARV_VLAN_ELEMENT_SIZE, details);
}

int quarv_aq_set_promiscuous_bit3(quarv_hw *hw, uint16_t element_id, quarv_aq_cmd_details *details) {
  return send_promiscuous(hw, element_id, QUARV_PROMISCUOUS_BIT3, QUARV_PROMISCUOUS_BIT3, details);
}

int quarv_aq_set_promiscuous_bits01(quarv_hw *hw, uint16_t element_id, uint8_t flag0, uint8_t flag1,
                                    quarv_aq_cmd_details *details) {
  // Example: flag0 = 1 and flag1 = 0 send flags BIT0 with the mask BIT0|BIT1, so bit 1 is sent as
  // off.
  uint16_t flags = (uint16_t)((flag0 ? QUARV_PROMISCUOUS_BIT0 : 0u) | (flag1 ? QUARV_PROMISCUOUS_BIT1 : 0u));
  return send_promiscuous(hw, element_id, flags, QUARV_PROMISCUOUS_BIT0 | QUARV_PROMISCUOUS_BIT1, details);
}

int quarv_aq_set_promiscuous_bit2(quarv_hw *hw, uint16_t element_id, uint8_t flag, quarv_aq_cmd_details *details) {
  return send_promiscuous(hw, element_id, flag ? QUARV_PROMISCUOUS_BIT2 : 0u, QUARV_PROMISCUOUS_BIT2, details);
}

int quarv_aq_get_phy_capabilities(quarv_hw *hw, void *buffer, quarv_aq_cmd_details *details) {
  // The firmware writes QUARV_PHY_CAPABILITIES_SIZE bytes into buffer, so it must be at least that
  // large.
  if (buffer == nullptr) return QUARV_ERR_PARAM;
  const uint8_t no_params[QUARV_AQ_PARAMS_SIZE] = {};
  quarv_aq_descriptor descriptor;
  return send_simple(hw, QUARV_AQC_GET_PHY_CAPABILITIES, no_params, buffer, QUARV_PHY_CAPABILITIES_SIZE, false,
                     details, &descriptor);
}

int quarv_aq_set_phy_config(quarv_hw *hw, const void *config, quarv_aq_cmd_details *details) {
  if (config == nullptr) return QUARV_ERR_PARAM;
  quarv_aq_descriptor descriptor;
  // config is copied as the whole 16-byte parameter area, with no buffer attached.
  return send_simple(hw, QUARV_AQC_SET_PHY_CONFIG, config, nullptr, 0, false, details, &descriptor);
}

int quarv_aq_restart_link(quarv_hw *hw, quarv_aq_cmd_details *details) {
  quarv_aqc_restart_link params = {};
  params.command = QUARV_RESTART_LINK_COMMAND;
  quarv_aq_descriptor descriptor;
  return send_simple(hw, QUARV_AQC_RESTART_LINK, &params, nullptr, 0, false, details, &descriptor);
}

int quarv_aq_get_link_status(quarv_hw *hw, uint8_t enable_events, quarv_link_status *link,
                             quarv_aq_cmd_details *details) {
  quarv_aqc_link_status params = {};
  // The events flag chosen here is sent with the query; the reply's own flag is what
  // events_enabled records below.
  params.command_flags = enable_events ? QUARV_LINK_STATUS_EVENTS_ON : QUARV_LINK_STATUS_EVENTS_OFF;
  quarv_aq_descriptor descriptor;
  int status = send_simple(hw, QUARV_AQC_GET_LINK_STATUS, &params, nullptr, 0, false, details, &descriptor);
  if (status != QUARV_SUCCESS) return status;
  get_params(&descriptor, &params);
  // The old status is saved before any field is overwritten, so previous_link_status and
  // link_status always differ by exactly one successful query.
  hw->previous_link_status = hw->link_status;
  hw->link_status.phy_type = params.phy_type;
  hw->link_status.link_speed = params.link_speed;
  hw->link_status.link_flags = params.link_flags;
  hw->link_status.autoneg_flags = params.autoneg_flags;
  hw->link_status.extra_flags = params.extra_flags;
  hw->link_status.events_enabled = (params.command_flags & QUARV_LINK_STATUS_EVENTS_MASK) != 0 ? 1 : 0;
  if (link != nullptr) *link = hw->link_status;
  // Clearing the flag makes the next link_is_up or speed query use the stored status instead of
  // sending a command.
  hw->link_status_needed = 0;
  return status;
}

namespace {

// The refresh both link routines share; false when it failed.
bool refresh_link(quarv_hw *hw) {
  // Short-circuits: when no refresh is needed, nothing is sent; otherwise the query asks for link
  // events and discards the copy, since it updates hw->link_status itself.
  return !hw->link_status_needed || quarv_aq_get_link_status(hw, 1, nullptr, nullptr) == QUARV_SUCCESS;
}

}  // namespace

int quarv_aq_link_is_up(quarv_hw *hw) {
  // A failed refresh reads as link down, not as an error code.
  if (!refresh_link(hw)) return 0;
  return (hw->link_status.link_flags & QUARV_LINK_UP) ? 1 : 0;
}

uint32_t quarv_aq_link_speed_class(quarv_hw *hw) {
  if (!refresh_link(hw)) return 0;
  // Maps the stored phy_type to a class from 1 to 4. Unlisted types and a failed refresh both give
  // 0, so callers cannot tell the two apart.
  switch (hw->link_status.phy_type) {
    case 0: case 1: case 18:
      return 2;
    case 2: case 3: case 5: case 6: case 11: case 19: case 20: case 21: case 22: case 23:
      return 3;
    case 4: case 8: case 9: case 10: case 24: case 25: case 26:
      return 4;
    case 17:
      return 1;
    default:
      return 0;
  }
}

int quarv_aq_cmd_0618(quarv_hw *hw, uint16_t value, quarv_aq_cmd_details *details) {
  quarv_aqc_word16 params = {};
  // The parameter area carries just this one 16-bit value, and the rest is sent as zeros.
  params.value = value;
  quarv_aq_descriptor descriptor;
  return send_simple(hw, QUARV_AQC_0618, &params, nullptr, 0, false, details, &descriptor);
}

int quarv_aq_read_nvm(quarv_hw *hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void *data,
                      uint8_t last_command, quarv_aq_cmd_details *details) {
  QUARV_TRACE_ENTRY();
  return send_nvm(hw, QUARV_AQC_READ_NVM, module_pointer, offset, length, data, last_command, false, details);
}

int quarv_aq_erase_nvm(quarv_hw *hw, uint8_t module_pointer, uint32_t offset, uint16_t length, uint8_t last_command,
                       quarv_aq_cmd_details *details) {
  QUARV_TRACE_ENTRY();
  // The same limit send_nvm applies, checked here because the erase builds its descriptor itself.
  if (offset >= QUARV_NVM_OFFSET_LIMIT) return QUARV_ERR_PARAM;
  quarv_aqc_nvm params = {};
  params.command_flags = last_command ? QUARV_NVM_LAST_COMMAND : 0u;
  params.module_pointer = module_pointer;
  params.length = length;
  params.offset = offset;
  quarv_aq_descriptor descriptor;
  // No buffer flags are set, since nothing is attached.
  quarv_aq_fill_default_descriptor(&descriptor, QUARV_AQC_ERASE_NVM);
  put_params(&descriptor, &params);
  // No buffer goes with the erase, but its length is handed to the send as one, which holds
  // it to the send buffer's size.
  return quarv_aq_send_command(hw, &descriptor, nullptr, length, details);
}

int quarv_aq_update_nvm(quarv_hw *hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void *data,
                        uint8_t last_command, quarv_aq_cmd_details *details) {
  QUARV_TRACE_ENTRY();
  return send_nvm(hw, QUARV_AQC_UPDATE_NVM, module_pointer, offset, length, data, last_command, true, details);
}

int quarv_aq_write_alternate_ram(quarv_hw *hw, uint32_t address, uint32_t value, uint32_t address2, uint32_t value2) {
  // Two address/value pairs fill the parameter area in order. No details are passed, so the send
  // uses its defaults.
  quarv_aqc_alternate_ram params = {address, value, address2, value2};
  quarv_aq_descriptor descriptor;
  return send_simple(hw, QUARV_AQC_WRITE_ALTERNATE_RAM, &params, nullptr, 0, false, nullptr, &descriptor);
}

namespace {

// The block commands carry their dwords with the out flags and never the large-buffer flag.
int send_alternate_block(quarv_hw *hw, uint16_t opcode, uint32_t address, uint32_t dword_count, void *buffer) {
  if (buffer == nullptr) return QUARV_ERR_PARAM;
  // Checked in 64 bits, before the length narrows to the descriptor's 16 bits.
  const uint64_t length = (uint64_t)dword_count * QUARV_ALTERNATE_RAM_DWORD;
  if (length > UINT16_MAX) return QUARV_ERR_PARAM;
  quarv_aqc_alternate_ram params = {};
  params.address = address;
  // The value field carries the dword count for the block commands.
  params.value = dword_count;
  quarv_aq_descriptor descriptor;
  quarv_aq_fill_default_descriptor(&descriptor, opcode);
  put_params(&descriptor, &params);
  // The flags are set directly rather than through buffer_flags, so a block longer than 512 bytes
  // is still sent without LB, and both the read and the write set RD.
  descriptor.flags |= QUARV_AQ_FLAG_BUF | QUARV_AQ_FLAG_RD;
  return quarv_aq_send_command(hw, &descriptor, buffer, (uint16_t)length, nullptr);
}

}  // namespace

int quarv_aq_write_alternate_ram_block(quarv_hw *hw, uint32_t address, uint32_t dword_count, void *buffer) {
  return send_alternate_block(hw, QUARV_AQC_WRITE_ALTERNATE_RAM_BLOCK, address, dword_count, buffer);
}

int quarv_aq_read_alternate_ram(quarv_hw *hw, uint32_t address, uint32_t *value, uint32_t address2, uint32_t *value2) {
  // value is required; value2 is optional.
  if (value == nullptr) return QUARV_ERR_PARAM;
  quarv_aqc_alternate_ram params = {};
  params.address = address;
  params.address2 = address2;
  quarv_aq_descriptor descriptor;
  int status = send_simple(hw, QUARV_AQC_READ_ALTERNATE_RAM, &params, nullptr, 0, false, nullptr, &descriptor);
  if (status != QUARV_SUCCESS) return status;
  get_params(&descriptor, &params);
  *value = params.value;
  // value2 is written only when a second address was really asked for; the no-address marker
  // leaves the caller's value2 untouched.
  if (value2 != nullptr && address2 != QUARV_ALTERNATE_RAM_NO_ADDRESS) *value2 = params.value2;
  return status;
}

// Shares send_alternate_block with the write, so the same 16-bit length limit and the same flags
// apply.
int quarv_aq_read_alternate_ram_block(quarv_hw *hw, uint32_t address, uint32_t dword_count, void *buffer) {
  return send_alternate_block(hw, QUARV_AQC_READ_ALTERNATE_RAM_BLOCK, address, dword_count, buffer);
}
