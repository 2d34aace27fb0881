#include "sim/nic/nic_block.h"

#include <algorithm>
#include <deque>

namespace sim {

namespace {

constexpr const char *kSections[] = {"nic0", "nic1", "nic2", "nic3"};

std::vector<NicBlockInfo> &Blocks() {
  static std::vector<NicBlockInfo> blocks;
  return blocks;
}

// Defaults with the section's name put in; board keys keep pointers, so the texts live here.
const char *SectionDefault(const char *value, const char *section) {
  static std::deque<std::string> texts;
  if (!value) return nullptr;
  std::string text = value;
  for (size_t at; (at = text.find("nicN")) != std::string::npos;) text.replace(at, 4, section);
  texts.push_back(text);
  return texts.back().c_str();
}

}  // namespace

NicBlockRegistration::NicBlockRegistration(NicBlockInfo info) {
  // The keys join the board under every controller's section, so board.ini accepts and lists them.
  BoardPartInfo keys{info.name, info.order, {}, nullptr};
  for (const char *section : kSections)
    for (const NicBlockKey &key : info.keys)
      keys.keys.push_back({section, key.name, key.kind, SectionDefault(key.default_value, section), key.help});
  BoardPartRegistration declared(std::move(keys));
  Blocks().push_back(std::move(info));
}

std::vector<const NicBlockInfo *> RegisteredNicBlocks() {
  std::vector<const NicBlockInfo *> blocks;
  for (const NicBlockInfo &b : Blocks()) blocks.push_back(&b);
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const NicBlockInfo *a, const NicBlockInfo *b) { return a->order < b->order; });
  return blocks;
}

}  // namespace sim
