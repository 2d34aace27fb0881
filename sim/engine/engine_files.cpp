/*
 * Serves the engine's file system for group 0x0A messages. Handle checks the header and sends each
 * command to attribute, read, staged write or commit, or to the fuses, then writes the reply
 * header last. Committed files are host files under root_, created with their initial content by
 * Open. Staged writes in staged_ shadow them for every read until Commit copies them to the host
 * or DropStaged discards them. Open and Save carry staged_ across runs through the ".staged"
 * sibling directory, and EngineSha256 hashes password writes and digest reads.
 */
#include "sim/engine/engine_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// Statuses the engine answers.
constexpr uint8_t kOk = 0;
constexpr uint8_t kResetNeeded = 1;
constexpr uint8_t kNotFound = 3;
constexpr uint8_t kNothingStaged = 8;
constexpr uint8_t kLockedAfterEom = 10;
constexpr uint8_t kNoPermission = 22;
constexpr uint8_t kBadParameter = 11;

constexpr uint8_t kAttribute = 1;
constexpr uint8_t kReadFile = 2;
constexpr uint8_t kSetFile = 3;
constexpr uint8_t kCommitFile = 4;

// Bit 15 of the header; Handle masks it off incoming commands.
constexpr uint32_t kIsResponse = 1u << 15;
// The name field spans bytes 4-67; offset, data_size and flags follow at 68, 72 and 76, and
// SET_FILE data starts at 77.
constexpr size_t kNameAt = 4;
constexpr size_t kNameSize = 64;
constexpr size_t kAttributeRequestSize = 69;
constexpr size_t kOffsetAt = 68;
constexpr size_t kDataSizeAt = 72;
constexpr size_t kFlagsAt = 76;
constexpr size_t kFileRequestSize = 77;
constexpr uint8_t kFlagDigest = 1;
// Inside a 12-byte rule slot, bytes 0-3 name the slot, byte 7 holds the value length and bytes
// 8-11 hold the value.
constexpr uint32_t kRuleLengthAt = 7;
constexpr uint32_t kRuleValueSize = 4;
constexpr uint32_t kDigestSize = 32;
// A host file larger than this is not an engine file any more.
constexpr uintmax_t kLargestFile = 4096;
constexpr const char *kStagedSuffix = ".staged";

// Little-endian: the bytes 01 02 00 00 read as 0x201.
uint32_t Get32(const uint8_t *at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

void Put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A READ_FILE answer with status 3 gives 0x0300820A.
uint32_t ReplyHeader(uint8_t command, uint8_t status) {
  return kMcaGroup | (static_cast<uint32_t>(command) << 8) | kIsResponse | (static_cast<uint32_t>(status) << 24);
}

bool ReadHostFile(const std::string &path, std::vector<uint8_t> *content) {
  std::error_code ec;
  // A missing, unreadable or oversized file answers false, and Content then treats it as empty.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteHostFile(const std::string &path, const std::vector<uint8_t> &content) {
  std::error_code ec;
  // Engine paths are nested, so their parent directories are created first. A failure there shows
  // up as a failed open below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

}  // namespace

// A function-local static, built once on first use and shared by every caller.
const std::map<std::string, uint32_t> &EngineFiles::KnownFiles() {
  // Each file as large as the farthest variable it holds reaches.
  static const std::map<std::string, uint32_t> files = {
      {"/home/bup/si_features", 20},
      {"/home/corvel/hdcp_ports", 32},
      {"/home/corvel/lspcon_port", 32},
      {"/home/corvel/vexil_hash", 32},
      {"/home/fwupdate/fwuhqrfpo", 1},
      {"/home/fwupdate/fwuoemid", 16},
      {"/home/gpio/qxunit_pins", 80},
      {"/home/mca/eom", 1},
      {"/home/mctp/device_ports", 32},
      {"/home/mctp/mctp_espi_en", 1},
      {"/home/mctp/smt3_devices", 2},
      {"/home/nfc/SlaveAddress", 1},
      {"/home/pmt/pmt_en", 1},
      {"/home/policy/Bist/auto_config", 1},
      {kEngineRuleFile, kEngineRuleSlots * kEngineRuleSlotSize},
      {"/home/policy/hci/sysintid1", 32},
      {"/home/policy/hci/sysintid2", 32},
      {"/home/policy/hci/sysintid3", 32},
      {kEnginePasswordFile, kDigestSize},
      {"/home/policy/skumgr/ftpm_enable", 1},
      {"/home/rdv/rtfd/PrivacyLvl", 1},
      {"/home/rdv/rtfd/UC.Config", 16},
      {"/home/rdv/rtfd/WDResetState", 1},
      {"/home/rdv/rtfd/hashes.state", 1},
      {"/home/rdv/rtfd/host.fqdn", 256},
      {"/home/rdv/rtfd/hshStr.crt19", 99},
      {"/home/rdv/rtfd/hshStr.crt23", 99},
      {"/home/rdv/rtfd/hshStr.crt24", 99},
      {"/home/rdv/rtfd/hshStr.crt25", 99},
      {"/home/rdv/rtfd/hshStr.crt26", 99},
      {"/home/rdv/rtfd/pldm.pets", 128},
      {"/home/rdv/rtfd/prv.srv.adr", 60},
      {"/home/rdv/rtfd/prv.srv.port", 2},
      {"/home/rdv/rtfd/rcfg.state", 1},
      {"/home/rdv/rtfd/rdv.wol", 2},
      {"/home/rdv/rtfd/redir.state", 1},
      {"/home/rdv/rtfd/rsb.state", 1},
      {"/home/rdv/rtfd/srv.fqdn", 32},
      {"/home/rdv/skip_rtfd/ehbc.state", 1},
      {"/home/rdv/skip_rtfd/hshStr.crt20", 99},
      {"/home/rdv/skip_rtfd/hshStr.crt21", 99},
      {"/home/rdv/skip_rtfd/hshStr.crt22", 99},
      {"/home/rdv/skip_rtfd/pki.suffix", 32},
      {"/home/secureboot/bootpolres", 2},
      {"/home/secureboot/bootpoltype", 256},
      {"/home/secureboot/enfpolicy", 2},
      {"/home/secureboot/kmid", 2},
      {"/home/secureboot/pubkeyhash", 32},
  };
  return files;
}

std::vector<uint8_t> EngineFiles::InitialContent(const std::string &path) {
  const auto known = KnownFiles().find(path);
  if (known == KnownFiles().end()) return {};
  // Zero-filled to the listed size; an unknown path has already returned empty.
  std::vector<uint8_t> content(known->second, 0);
  if (path == kEngineRuleFile) {
    // Every slot holds its own rule with a zero value.
    for (uint32_t slot = 0; slot < kEngineRuleSlots; ++slot) {
      // Slot 2 occupies bytes 24-35: byte 24 becomes 2 and byte 31 becomes 4.
      Put32(&content[slot * kEngineRuleSlotSize], slot);
      content[slot * kEngineRuleSlotSize + kRuleLengthAt] = kRuleValueSize;
    }
  } else if (path == kEnginePasswordFile) {
    // No password set: the digest of the empty text.
    content = EngineSha256(nullptr, 0);
  }
  return content;
}

// Root "x/files" maps "/home/mca/eom" to "x/files/home/mca/eom".
std::string EngineFiles::HostPath(const std::string &path) const { return root_ + path; }
// The same path is staged at "x/files.staged/home/mca/eom".
std::string EngineFiles::StagedPath(const std::string &path) const { return root_ + kStagedSuffix + path; }

bool EngineFiles::Open(const std::string &root, std::string *error) {
  root_ = root;
  // Staged entries from a previous Open are dropped and refilled from the ".staged" directory.
  staged_.clear();
  for (const auto &[path, size] : KnownFiles()) {
    (void)size;
    const std::string host = HostPath(path);
    // Existing host files are kept as they are; only missing ones are created with their initial
    // content.
    if (!std::filesystem::exists(host) && !WriteHostFile(host, InitialContent(path))) {
      if (error) *error = host + ": cannot create the engine file";
      return false;
    }
    std::vector<uint8_t> staged;
    if (ReadHostFile(StagedPath(path), &staged)) staged_[path] = staged;
  }
  // The fuses share the root and are opened only after every file exists.
  return fuses_.Open(root, error);
}

void EngineFiles::Save() {
  std::error_code ec;
  // The whole directory is removed first, so entries dropped from staged_ do not come back on the
  // next Open.
  std::filesystem::remove_all(root_ + kStagedSuffix, ec);
  for (const auto &[path, content] : staged_) WriteHostFile(StagedPath(path), content);
}

void EngineFiles::DropStaged() {
  staged_.clear();
  std::error_code ec;
  std::filesystem::remove_all(root_ + kStagedSuffix, ec);
}

std::vector<uint8_t> EngineFiles::Content(const std::string &path) const {
  const auto staged = staged_.find(path);
  // Staged bytes win over committed ones.
  if (staged != staged_.end()) return staged->second;
  std::vector<uint8_t> content;
  if (!ReadHostFile(HostPath(path), &content)) return {};
  return content;
}

// The size is that of the current content, so a staged write is already visible in the answer.
uint8_t EngineFiles::Attribute(const std::string &path, std::vector<uint8_t> *reply) {
  ++counters_.attribute_queries;
  // Bytes 0-3 are left for the header that Handle writes.
  reply->resize(8, 0);
  Put32(reply->data() + 4, static_cast<uint32_t>(Content(path).size()));
  return kOk;
}

uint8_t EngineFiles::Read(const std::string &path, const uint8_t *request, std::vector<uint8_t> *reply) {
  ++counters_.reads;
  const std::vector<uint8_t> content = Content(path);
  const uint32_t offset = Get32(request + kOffsetAt);
  const uint32_t wanted = Get32(request + kDataSizeAt);
  std::vector<uint8_t> data;
  // With the digest flag, offset and data_size are not used.
  if ((request[kFlagsAt] & kFlagDigest) != 0) {
    // The password file holds its digest already; any other file is hashed whole.
    data = path == kEnginePasswordFile ? content : EngineSha256(content.data(), content.size());
  } else {
    // An offset equal to the size is allowed and returns no bytes. A 32-byte file read at offset
    // 30 with 10 wanted returns 2.
    if (offset > content.size()) return kBadParameter;
    const uint32_t available = static_cast<uint32_t>(content.size()) - offset;
    data.assign(content.begin() + offset, content.begin() + offset + std::min(wanted, available));
  }
  // Keeps bytes 0-7: the header, then the returned size, then the data appended after them.
  reply->resize(8);
  Put32(reply->data() + 4, static_cast<uint32_t>(data.size()));
  reply->insert(reply->end(), data.begin(), data.end());
  return kOk;
}

bool EngineFiles::EndOfManufacturing() const {
  std::vector<uint8_t> eom;
  // Only the committed host byte counts, so a staged eom of 1 changes nothing until it is
  // committed.
  return ReadHostFile(HostPath(kEngineEomFile), &eom) && !eom.empty() && eom[0] == 1;
}

uint8_t EngineFiles::Write(const std::string &path, const uint8_t *request, size_t length) {
  ++counters_.writes;
  // Checked before the request is validated, so after end of manufacturing even malformed writes
  // answer 22.
  if (EndOfManufacturing()) return kNoPermission;
  const uint32_t offset = Get32(request + kOffsetAt);
  const uint32_t size = Get32(request + kDataSizeAt);
  // The length must be exactly 77 plus data_size, and zero-byte writes are refused.
  if (length != kFileRequestSize + size || size == 0) return kBadParameter;
  const uint8_t *data = request + kFileRequestSize;
  if (path == kEnginePasswordFile) {
    // Only the digest is kept: the clear bytes go no further than this call.
    staged_[path] = EngineSha256(data, size);
    return kOk;
  }
  std::vector<uint8_t> content = Content(path);
  // The sum is taken in 64 bits, so a large offset cannot wrap around and pass the check.
  if (static_cast<uint64_t>(offset) + size > content.size()) return kBadParameter;
  // For example, a rule write at offset 24 must begin with the slot number 2.
  if (path == kEngineRuleFile && (offset % kEngineRuleSlotSize != 0 || Get32(data) != offset / kEngineRuleSlotSize)) {
    return kBadParameter;
  }
  // Copied into the current content, so successive writes to one file accumulate in the staged
  // copy.
  std::copy(data, data + size, content.begin() + offset);
  staged_[path] = content;
  return kOk;
}

uint8_t EngineFiles::Commit() {
  ++counters_.commits;
  // The fault status comes before every other check and leaves staged files in place.
  if (commit_fault_status_ != 0) return commit_fault_status_;
  if (EndOfManufacturing()) return kLockedAfterEom;
  if (staged_.empty()) return kNothingStaged;
  // Each staged file overwrites its host file, then both the in-memory and the on-disk staged
  // copies are removed.
  for (const auto &[path, content] : staged_) WriteHostFile(HostPath(path), content);
  DropStaged();
  // Status 1 replaces 0 only on a successful commit.
  return commit_needs_reset_ ? kResetNeeded : kOk;
}

bool EngineFiles::Handle(const uint8_t *request, size_t length, std::vector<uint8_t> *reply) {
  // Shorter than a header, or of another group: the reply is left untouched, for another handler
  // to answer.
  if (length < 4 || request[0] != kMcaGroup) return false;
  // Masking bit 7 of byte 1 drops the response bit, so a request with it set is handled like one
  // without.
  const uint8_t command = (request[1] & 0x7F);
  reply->assign(4, 0);
  // Unknown commands and short file requests keep this status.
  uint8_t status = kBadParameter;
  if (command == kCommitFile) {
    status = Commit();
  } else if (command == kFuseCommitCommand) {
    status = fuses_.Commit(request, length, EndOfManufacturing());
  } else if (command == kAttribute || command == kReadFile || command == kSetFile) {
    const size_t needed = command == kAttribute ? kAttributeRequestSize : kFileRequestSize;
    if (length >= needed) {
      const char *name = reinterpret_cast<const char *>(request + kNameAt);
      // strnlen stops at 64, so a name without a NUL takes the whole field.
      const std::string path(name, strnlen(name, kNameSize));
      // The fault path is checked before the fuse prefix and the known-file check.
      if (!fault_path_.empty() && path == fault_path_) {
        status = fault_status_;
      } else if (command == kReadFile && path.rfind(kFusePathPrefix, 0) == 0) {
        status = fuses_.Read(path, Get32(request + kDataSizeAt), reply);
      } else if (KnownFiles().count(path) == 0) {
        status = kNotFound;
      } else if (command == kAttribute) {
        status = Attribute(path, reply);
      } else if (command == kReadFile) {
        status = Read(path, request, reply);
      } else {
        status = Write(path, request, length);
      }
    }
  }
  // Failed reads still carry their (zero) data size; other failures are the header alone.
  if (status != kOk) reply->resize(command == kReadFile ? 8 : 4);
  // Attribute replies are always 8 bytes long, even on failure, where the size field reads 0.
  if (command == kAttribute) reply->resize(8, 0);
  // Written last over bytes 0-3, after every handler has sized the reply.
  Put32(reply->data(), ReplyHeader(command, status));
  return true;
}

namespace {

constexpr uint32_t kRound[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// Only called with n between 2 and 25 here, so neither shift reaches 32.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

std::vector<uint8_t> EngineSha256(const uint8_t *data, size_t length) {
  uint32_t h[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  // Padding: 0x80, then zeros up to 56 mod 64, then the bit length as 8 big-endian bytes; an empty
  // input becomes a single 64-byte block.
  std::vector<uint8_t> message(data, data + length);
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (int i = 7; i >= 0; --i) message.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      const uint8_t *p = &message[block + 4 * t];
      // Message words are read big-endian.
      w[t] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (int t = 16; t < 64; ++t) {
      w[t] = w[t - 16] + (Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3)) + w[t - 7] +
             (Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10));
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
      const uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
  }
  std::vector<uint8_t> digest(32);
  for (int i = 0; i < 8; ++i) {
    // Each state word is emitted big-endian, giving 32 bytes in all.
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
  }
  return digest;
}

}  // namespace sim
