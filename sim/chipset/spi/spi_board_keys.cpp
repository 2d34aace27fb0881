/*
 * Turns [flash] board keys into an SpiFlashConfig and writes a default flash image when the
 * configured file is missing or empty. SetSpiFlashKey dispatches on the key name and parses values
 * with the local Number, Split, Flag and FaultPattern helpers. CreateDefaultFlashImage runs once
 * the keys are set: it uses BuildDefaultImage, which reads the config's components, signature
 * address and region count, and then WriteWhole.
 */
#include "sim/chipset/spi/spi_board_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/builders/default_flash.h"
#include "sim/chipset/spi/spi_controller.h"

namespace sim {

namespace {

constexpr uint64_t kMaxFlashSize = 1ull << 27;

std::string Trim(const std::string &s) {
  // Only spaces and tabs are trimmed, and an all-blank string gives an empty one.
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool Number(const std::string &text, uint64_t *out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char *end = nullptr;
  // Hex needs a digit after 0x, so a bare "0x" is read as decimal and fails at the x; trailing
  // text such as "12k" is refused because end must reach the terminator.
  bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  *out = std::strtoull(t.c_str(), &end, hex ? 16 : 10);
  return end && *end == '\0';
}

std::vector<std::string> Split(const std::string &text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // Each comma ends a part, so the result is never empty: "" gives one empty part, and "a,,b"
    // gives three with an empty middle one.
    parts.push_back(Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

bool Flag(const std::string &value, bool *out) {
  uint64_t n;
  // Accepts only 0 or 1 and leaves out untouched otherwise, so a caller can try another form next.
  if (!Number(value, &n) || n > 1) return false;
  *out = n == 1;
  return true;
}

// A pattern is kind#nth@address, with every part optional, split from the right: "write#3@0x1000"
// takes address 0x1000, then nth 3, then kind write. An empty pattern keeps the rule's defaults
// apart from the action, nth 0 is refused, and any kind text must match one cycle kind's name
// exactly.
bool FaultPattern(const std::string &pattern, SpiFaultAction action, SpiFaultRule *rule) {
  rule->action = action;
  std::string rest = pattern;
  size_t at = rest.find('@');
  if (at != std::string::npos) {
    uint64_t address;
    if (!Number(rest.substr(at + 1), &address)) return false;
    rule->address = static_cast<uint32_t>(address);
    rest = rest.substr(0, at);
  }
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    uint64_t nth;
    if (!Number(rest.substr(hash + 1), &nth) || nth == 0) return false;
    rule->nth = static_cast<uint32_t>(nth);
    rest = rest.substr(0, hash);
  }
  if (rest.empty()) return true;
  for (SpiCycleKind kind : {SpiCycleKind::kRead, SpiCycleKind::kWrite, SpiCycleKind::kErase4k,
                            SpiCycleKind::kErase64k, SpiCycleKind::kJedecId})
    if (rest == SpiCycleKindName(kind)) {
      rule->kind = kind;
      return true;
    }
  return false;
}

// A comma-separated list of patterns, appended to rules; false (nothing appended) on a bad one.
bool Patterns(const std::string &value, SpiFaultAction action, std::vector<SpiFaultRule> *rules) {
  // Collecting into parsed first is what keeps rules unchanged when a later pattern fails.
  std::vector<SpiFaultRule> parsed;
  for (const std::string &pattern : Split(value)) {
    SpiFaultRule rule;
    if (!FaultPattern(pattern, action, &rule)) return false;
    parsed.push_back(rule);
  }
  rules->insert(rules->end(), parsed.begin(), parsed.end());
  return true;
}

// The default flash of the configured chips: false when their sizes make none.
bool BuildDefaultImage(const SpiFlashConfig &config, std::vector<uint8_t> *image) {
  uint64_t total = 0;
  for (const FlashComponentConfig &c : config.components) total += c.size;
  // A zero total means no components; the 27-bit limit matches what the controller's address
  // register reaches.
  if (total == 0 || total > kMaxFlashSize) return false;
  DescriptorLayout layout = DefaultDescriptorLayout(static_cast<uint32_t>(total), config.signature_address,
                                                    config.region_count);
  // The default layout's sizes are replaced by the configured ones, for example two entries of 8
  // MB and 4 MB for a 12 MB flash.
  layout.component_sizes.clear();
  for (const FlashComponentConfig &c : config.components) layout.component_sizes.push_back(c.size);
  // The firmware finds each fitted part's capabilities in the descriptor's VSCC table.
  for (const FlashComponentConfig &c : config.components) {
    bool listed = false;
    // Only IDs missing from the table are added, so two identical chips share one VSCC entry.
    for (const DescriptorVsccEntry &e : layout.vscc_table) listed = listed || e.jedec_id == c.jedec_id;
    if (!listed) layout.vscc_table.push_back({c.jedec_id, DefaultComponentVscc(c)});
  }
  image->assign(total, 0);
  return BuildDefaultFlash(image->data(), image->size(), layout, GbeBank{});
}

// Writes the bytes from the file's position; false, with errno, when they did not all go.
bool WriteWhole(int fd, const std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried; a write of zero bytes is reported as ENOSPC so the caller
    // has an errno to show.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool SetSpiFlashKey(SpiFlashConfig *config, const std::string &key, const std::string &value,
                    std::string *error) {
  uint64_t n = 0;
  bool ok = true;
  bool flag = false;
  // The value is jedec_id,size,erase, for example "0xEF4018,0x1000000,4096" for a 16 MB part with
  // 4 KB erase.
  if (key == "component0" || key == "component1") {
    std::vector<std::string> f = Split(value);
    uint64_t id, size, erase;
    // The chip's shape is checked here, before anything is built for it: a non-zero multiple of
    // 64 KB that the controller's 27 address bits reach, and one of the two erase sizes.
    ok = f.size() == 3 && Number(f[0], &id) && Number(f[1], &size) && Number(f[2], &erase) &&
         id <= 0xFFFFFF && size != 0 && size % kFlashBlockSize == 0 && size <= kMaxFlashSize &&
         (erase == kFlashSectorSize || erase == kFlashBlockSize);
    if (ok) {
      size_t index = key == "component0" ? 0 : 1;
      // Setting component1 first grows the list to two, leaving component0 at the
      // FlashComponentConfig defaults until its own key comes.
      if (config->components.size() <= index) config->components.resize(index + 1);
      FlashComponentConfig &c = config->components[index];
      c.jedec_id = static_cast<uint32_t>(id);
      c.size = static_cast<uint32_t>(size);
      c.erase_granularity = static_cast<uint32_t>(erase);
    }
  } else if (key == "signature_address" || key == "region_count") {
    ok = Number(value, &n) && n <= 16;
    (key == "region_count" ? config->region_count : config->signature_address) = static_cast<uint32_t>(n);
  } else if (key == "timing") {
    ok = Flag(value, &config->charge_clock);
  } else if (key == "descriptor_valid") {
    ok = Flag(value, &flag);
    config->overrides.descriptor_valid = flag;
  } else if (key == "fracc") {
    ok = Number(value, &n) && n <= 0xFFFFFFFF;
    config->overrides.fracc = static_cast<uint32_t>(n);
  } else if (key.rfind("freg", 0) == 0 || key.rfind("pr", 0) == 0) {
    // The index follows the prefix: "freg3" is region 3 and "pr2" is protected range 2, each
    // bounded by its table size.
    bool freg = key[0] == 'f';
    uint64_t index;
    ok = Number(key.substr(freg ? 4 : 2), &index) && index < (freg ? kMaxRegions : kProtectedRanges) &&
         Number(value, &n) && n <= 0xFFFFFFFF;
    if (ok && freg) config->overrides.freg[index] = static_cast<uint32_t>(n);
    if (ok && !freg) config->overrides.protected_ranges[index] = static_cast<uint32_t>(n);
  } else if (key == "lockdown") {
    ok = Flag(value, &config->overrides.lockdown);
  } else if (key == "fault_stuck_busy" || key == "fault_done_never_sets") {
    // 0 or 1 for every cycle from power-on, or the cycles that strike, in the patterns' form.
    bool &every = key == "fault_stuck_busy" ? config->faults.stuck_busy : config->faults.done_never_sets;
    // A plain 0 or 1 sets the every-cycle flag; any other value is parsed as patterns that add
    // rules with this key's action.
    ok = Flag(value, &every) || Patterns(value,
                                         key == "fault_stuck_busy" ? SpiFaultAction::kStuckBusy
                                                                   : SpiFaultAction::kDoneNeverSets,
                                         &config->faults.rules);
  } else if (key == "fault_mismatched_second_component") {
    ok = Flag(value, &config->mismatched_second_component);
  } else if (key == "fault_cycle_type") {
    ok = Number(value, &n) && n <= 15;
    config->faults.cycle_type_readback = static_cast<uint8_t>(n);
  } else if (key == "fault_fcerr" || key == "fault_ael" || key == "fault_no_effect" ||
             key == "fault_fcerr_without_done") {
    SpiFaultAction action = key == "fault_fcerr"       ? SpiFaultAction::kFcerr
                            : key == "fault_ael"       ? SpiFaultAction::kAel
                            : key == "fault_no_effect" ? SpiFaultAction::kNoEffect
                                                       : SpiFaultAction::kFcerrWithoutDone;
    ok = Patterns(value, action, &config->faults.rules);
  } else {
    *error = "unknown [flash] key " + key;
    return false;
  }
  // Every recognised key with a bad value ends here with the key and value quoted, while an
  // unknown key has already returned.
  if (!ok) *error = "bad value for [flash] " + key + ": " + value;
  return ok;
}

bool CreateDefaultFlashImage(const SpiFlashConfig &config, std::string *error, bool *image_failed) {
  bool unused = false;
  if (image_failed == nullptr) image_failed = &unused;
  *image_failed = false;
  if (config.image_path.empty()) return true;
  const std::string &path = config.image_path;
  // refuse takes the errno value as an argument because the calls between the failure and the
  // message may change errno; only file failures set image_failed.
  auto refuse = [&](const std::string &what, int reason) {
    *image_failed = true;
    *error = "cannot " + what + ": " + std::strerror(reason);
    return false;
  };
  // The flash is written in place (the host program's lock is on the file), so an image that does
  // not open for writing is refused whatever it holds. A missing one is made only once there is a
  // flash to put in it; an empty one holds no flash yet (the host program makes it empty to lock it
  // before a first run fills it).
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool missing = fd < 0 && errno == ENOENT;
  struct stat st {};
  // Any open failure other than a missing file, or a failed fstat, is refused; only ENOENT goes on
  // to creation.
  if (!missing && (fd < 0 || fstat(fd, &st) != 0)) {
    const int reason = errno;
    if (fd >= 0) close(fd);
    return refuse("open " + path + " for writing", reason);
  }
  // A non-empty file is kept as it is, whatever its size.
  if (!missing && st.st_size != 0) {
    close(fd);
    return true;
  }
  std::vector<uint8_t> image;
  // A build failure returns false with image_failed still false.
  if (!BuildDefaultImage(config, &image)) {
    if (fd >= 0) close(fd);
    *error = "cannot build a default flash of this size";
    return false;
  }
  // O_EXCL makes creation fail if the file appeared after the first open; an existing empty file
  // is written through its already open descriptor from offset 0.
  if (missing && (fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) < 0)
    return refuse("create " + path, errno);
  bool written = WriteWhole(fd, image);
  int reason = errno;
  // A close error counts only when the write had succeeded, so the first failure's errno is the
  // one reported.
  if (close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  return written || refuse("write the default flash into " + path, reason);
}

}  // namespace sim
