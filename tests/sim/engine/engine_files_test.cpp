// The engine's file system model: what its four file messages answer, staging, commit, reset,
// the digest-only password and the fault key.
#include "sim/engine/engine_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores value little-endian in four bytes. Get32 reads it back the same way, widening the top
// byte to uint32_t before the 24-bit shift so that bit 31 is not shifted into a signed int.
void Put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t *at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24); }

// Builds a file message. It starts with a header word holding group 0x0A in its low byte and the
// command in the next byte, then at most 63 path bytes in the 64 bytes from offset 4, so the field
// always ends in a zero. Command 1 ends with one byte at 68, for 69 bytes in all. The other
// commands carry offset, size and flags at 68, 72 and 76, followed by the data, so a 12-byte write
// is 77 + 12 = 89 bytes.
Bytes FileRequest(uint8_t command, const std::string &path, uint32_t offset, uint32_t size, uint8_t flags,
                  const Bytes &data = {}) {
  Bytes request(command == 1 ? 69 : 77, 0);
  Put32(request.data(), 0x0A | (command << 8));
  memcpy(request.data() + 4, path.data(), std::min<size_t>(path.size(), 63));
  if (command == 1) {
    request[68] = 1;
    return request;
  }
  Put32(request.data() + 68, offset);
  Put32(request.data() + 72, size);
  request[76] = flags;
  request.insert(request.end(), data.begin(), data.end());
  return request;
}

class EngineFilesTest : public ::testing::Test {
 protected:
  // Each fixture gets its own directory from mkdtemp, and Open is given a subdirectory of it. The
  // creation test shows the known files exist there right after Open.
  EngineFilesTest() {
    char pattern[] = "/tmp/kiv-engine-fs-XXXXXX";
    dir = mkdtemp(pattern);
    root = dir + "/engine-fs";
    std::string error;
    EXPECT_TRUE(files.Open(root, &error)) << error;
  }
  ~EngineFilesTest() override { std::filesystem::remove_all(dir); }

  // Status of the reply, and the reply in Reply.
  uint8_t Send(const Bytes &request) {
    reply.clear();
    EXPECT_TRUE(files.Handle(request.data(), request.size(), &reply));
    EXPECT_GE(reply.size(), 4u);
    // The reply must echo group 0x0A and the request's command in bits 8-14, with bit 15 set. The
    // status is the top byte.
    const uint32_t header = Get32(reply.data());
    EXPECT_EQ(header & 0xFF, 0x0Au);
    EXPECT_EQ((header >> 8) & 0x7F, request[1] & 0x7Fu);
    EXPECT_NE(header & 0x8000, 0u);
    return static_cast<uint8_t>(header >> 24);
  }

  // Reads the host-side copy under root. A missing file gives an empty vector, so the size checks
  // also catch a file that was never created.
  Bytes HostFile(const std::string &path) const {
    std::ifstream in(root + path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir, root;
  sim::EngineFiles files;
  Bytes reply;
};

TEST_F(EngineFilesTest, CreatesEveryFileWithItsInitialContent) {
  // Every listed file must exist with its listed size right after Open.
  for (const auto &[path, size] : sim::EngineFiles::KnownFiles()) {
    EXPECT_EQ(HostFile(path).size(), size) << path;
  }
  const Bytes rules = HostFile("/home/policy/cfgmgr/cfg_rules");
  ASSERT_EQ(rules.size(), 768u);
  // The twelve bytes at 516 are the record that the staging test rewrites. Their last four bytes,
  // from 524, start as zero.
  EXPECT_EQ(Bytes(rules.begin() + 516, rules.begin() + 528), (Bytes{43, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(HostFile("/home/rdv/rtfd/hshStr.crt19").size(), 99u);
  EXPECT_EQ(HostFile("/home/rdv/rtfd/host.fqdn").size(), 256u);
  EXPECT_EQ(HostFile("/home/gpio/qxunit_pins").size(), 80u);
  EXPECT_EQ(HostFile("/home/mca/eom").size(), 1u);
  // The password file starts as the digest of empty input, not as an empty file.
  EXPECT_EQ(HostFile("/home/policy/pwdmgr/segreto"), sim::EngineSha256(nullptr, 0));
}

TEST_F(EngineFilesTest, AttributeReadAndDigest) {
  EXPECT_EQ(Send(FileRequest(1, "/home/rdv/rtfd/host.fqdn", 0, 0, 0)), 0);
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_EQ(Get32(reply.data() + 4), 256u);
  // Status 3 answers a path that is not known.
  EXPECT_EQ(Send(FileRequest(1, "/home/none", 0, 0, 0)), 3);

  // A read near the end is clipped, and says how much it carries.
  EXPECT_EQ(Send(FileRequest(2, "/home/policy/cfgmgr/cfg_rules", 760, 12, 0)), 0);
  // 760 + 12 runs past the 768-byte end, so only 8 bytes come back: an 8-byte head carrying the
  // count, then the data, 16 bytes in all.
  EXPECT_EQ(Get32(reply.data() + 4), 8u);
  EXPECT_EQ(reply.size(), 16u);
  // An offset past the end gives status 11 with a zero count and no data.
  EXPECT_EQ(Send(FileRequest(2, "/home/policy/cfgmgr/cfg_rules", 769, 4, 0)), 11);
  EXPECT_EQ(reply.size(), 8u);
  EXPECT_EQ(Get32(reply.data() + 4), 0u);

  // With flags 1, the read of the one-byte file returns 32 bytes: the SHA-256 of its content, a
  // single zero.
  EXPECT_EQ(Send(FileRequest(2, "/home/mca/eom", 0, 32, 1)), 0);
  EXPECT_EQ(Get32(reply.data() + 4), 32u);
  const uint8_t zero = 0;
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.end()), sim::EngineSha256(&zero, 1));
}

TEST_F(EngineFilesTest, StagedBytesAreReadBackAndCommittedOnlyByCommit) {
  const Bytes record = {43, 0, 0, 0, 0, 0, 0, 4, 0x78, 0x56, 0x34, 0x12};
  // A commit with nothing staged answers 8.
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 8);  // nothing staged
  EXPECT_EQ(Send(FileRequest(3, "/home/policy/cfgmgr/cfg_rules", 516, 12, 0, record)), 0);
  // The read already sees the staged bytes, while the host file keeps its old zero at 524 until
  // the commit.
  EXPECT_EQ(Send(FileRequest(2, "/home/policy/cfgmgr/cfg_rules", 516, 12, 0)), 0);
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.end()), record);
  EXPECT_EQ(HostFile("/home/policy/cfgmgr/cfg_rules")[524], 0);
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 0);
  EXPECT_EQ(HostFile("/home/policy/cfgmgr/cfg_rules")[524], 0x78);
  EXPECT_FALSE(files.HasStaged());
}

TEST_F(EngineFilesTest, RefusesWritesThatDoNotFit) {
  const Bytes other = {42, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
  // Unlike the staging test's record, this one starts with 42, and it is refused with 11.
  EXPECT_EQ(Send(FileRequest(3, "/home/policy/cfgmgr/cfg_rules", 516, 12, 0, other)), 11);
  // Two bytes do not fit in the one-byte file.
  EXPECT_EQ(Send(FileRequest(3, "/home/mca/eom", 0, 2, 1, {1, 1})), 11);
  // data_size that disagrees with the bytes carried
  EXPECT_EQ(Send(FileRequest(3, "/home/mca/eom", 0, 4, 1, {1})), 11);
  // A path containing .. is answered as unknown (3) and is not resolved.
  EXPECT_EQ(Send(FileRequest(3, "/etc/../home/mca/eom", 0, 1, 1, {1})), 3);
  // None of the refused writes leaves anything staged.
  EXPECT_FALSE(files.HasStaged());
}

TEST_F(EngineFilesTest, CommitAsksForResetWhenSetAndResetDropsStaged) {
  // With this set, a commit answers 1 instead of 0, but it still writes the file.
  files.SetCommitNeedsReset(true);
  EXPECT_EQ(Send(FileRequest(3, "/home/pmt/pmt_en", 0, 1, 1, {1})), 0);
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 1);
  EXPECT_EQ(HostFile("/home/pmt/pmt_en"), Bytes{1});
  EXPECT_EQ(Send(FileRequest(3, "/home/pmt/pmt_en", 0, 1, 1, {0})), 0);
  // Dropping the staged zero leaves the committed 1 in place, and a later commit again finds
  // nothing to do (8).
  files.DropStaged();
  EXPECT_EQ(Send(FileRequest(2, "/home/pmt/pmt_en", 0, 1, 0)), 0);
  EXPECT_EQ(reply.back(), 1);
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 8);
}

TEST_F(EngineFilesTest, StagedFilesOutliveARunUntilCommitted) {
  EXPECT_EQ(Send(FileRequest(3, "/home/mca/eom", 0, 1, 1, {1})), 0);
  // Save keeps staged writes under root, so a second EngineFiles opened on the same root still
  // reports them as staged.
  files.Save();
  sim::EngineFiles next;
  std::string error;
  ASSERT_TRUE(next.Open(root, &error)) << error;
  EXPECT_TRUE(next.HasStaged());
}

TEST_F(EngineFilesTest, PasswordIsKeptAsItsDigestOnly) {
  const std::string password = "Sup3r-Secret!";
  const Bytes clear(password.begin(), password.end());
  // The clear password is staged with flags 1. After Save, a read with flags 1 returns its digest,
  // and the commit writes only the digest to the host file.
  EXPECT_EQ(Send(FileRequest(3, "/home/policy/pwdmgr/segreto", 0, static_cast<uint32_t>(clear.size()), 1, clear)), 0);
  files.Save();
  EXPECT_EQ(Send(FileRequest(2, "/home/policy/pwdmgr/segreto", 0, 32, 1)), 0);
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.end()), sim::EngineSha256(clear.data(), clear.size()));
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 0);
  EXPECT_EQ(HostFile("/home/policy/pwdmgr/segreto"), sim::EngineSha256(clear.data(), clear.size()));
  // Walks every regular file under the test directory, including whatever Save wrote, to check
  // that the clear text appears in none of them.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(password), std::string::npos) << entry.path();
  }
}

TEST_F(EngineFilesTest, FaultStatusAnswersEveryMessageOnThePath) {
  // The fault status answers attribute, read and write alike on that path, while other paths
  // answer normally.
  files.SetFaultStatus("/home/mca/eom", 22);
  EXPECT_EQ(Send(FileRequest(1, "/home/mca/eom", 0, 0, 0)), 22);
  EXPECT_EQ(Send(FileRequest(2, "/home/mca/eom", 0, 1, 0)), 22);
  EXPECT_EQ(Send(FileRequest(3, "/home/mca/eom", 0, 1, 1, {1})), 22);
  EXPECT_EQ(Send(FileRequest(2, "/home/pmt/pmt_en", 0, 1, 0)), 0);
}

// A fuse commit message: group 0x0A, command 6, then the code byte at offset 4.
Bytes FuseCommit(uint8_t code) { return Bytes{0x0A, 0x06, 0, 0, code}; }

// Once the mode-done byte is committed as 1 the engine's files are closed for good.
TEST_F(EngineFilesTest, EndOfManufacturingClosesTheFiles) {
  EXPECT_FALSE(files.EndOfManufacturing());
  EXPECT_EQ(Send(FileRequest(3, "/home/mca/eom", 0, 1, 1, {1})), 0);
  EXPECT_FALSE(files.EndOfManufacturing());  // staged only
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 0);
  EXPECT_TRUE(files.EndOfManufacturing());
  // After end of manufacturing, writes answer 22 and commits answer 10.
  EXPECT_EQ(Send(FileRequest(3, "/home/pmt/pmt_en", 0, 1, 1, {1})), 22);
  EXPECT_EQ(Send(FileRequest(4, "", 0, 0, 0)), 10);
  EXPECT_EQ(Send(FileRequest(2, "/home/mca/eom", 0, 1, 0)), 0);  // reads still answer
}

// A fuse reads only once burnt, with the smaller of the bits asked and its width; the commit
// burns the fuses of its code after end of manufacturing, once, and for good.
TEST_F(EngineFilesTest, FusesBurnByCommitCodeAfterEndOfManufacturing) {
  // Writes the fuse's two backing bytes directly, while the fuse is still unburnt.
  std::ofstream(root + "/fpf/SbPolicies", std::ios::binary) << "\x34\x12";
  // An unburnt fuse answers 15 with only the 8-byte head. An unknown fuse answers 3.
  EXPECT_EQ(Send(FileRequest(2, "/fpf/SbPolicies", 0, 16, 0)), 15);
  EXPECT_EQ(reply.size(), 8u);
  EXPECT_EQ(Send(FileRequest(2, "/fpf/Nothing", 0, 16, 0)), 3);
  // Before end of manufacturing the fuse commit answers 20. Writing 1 to the host's eom file
  // directly, with no commit, is enough for later fuse commits to proceed.
  EXPECT_EQ(Send(FuseCommit(1)), 20);
  std::ofstream(root + "/home/mca/eom", std::ios::binary) << '\x01';
  // Code 7 answers 11 and burns nothing.
  EXPECT_EQ(Send(FuseCommit(7)), 11);
  EXPECT_EQ(Send(FuseCommit(0x10)), 0);  // only bits 0-3 are the code: 0, every fuse but VYR
  EXPECT_TRUE(files.fuses().Burnt("SbPolicies"));
  EXPECT_FALSE(files.fuses().Burnt("VyrEnabled"));
  // Repeating code 0 answers 19. Code 1 still burns, and code 15 afterwards answers 19.
  EXPECT_EQ(Send(FuseCommit(0)), 19);
  EXPECT_EQ(Send(FuseCommit(1)), 0);
  EXPECT_EQ(Send(FuseCommit(15)), 19);

  EXPECT_EQ(Send(FileRequest(2, "/fpf/SbPolicies", 0, 4, 0)), 0);
  // Sizes here count bits. Asking for 4 gives a count of 4, asking for 256 gives the fuse's width
  // of 16, and the data is the two bytes written before the fuse was burnt.
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), (Bytes{4, 0, 0, 0, 0x34, 0x12}));
  EXPECT_EQ(Send(FileRequest(2, "/fpf/SbPolicies", 0, 256, 0)), 0);
  EXPECT_EQ(reply[4], 16);
  EXPECT_EQ(Send(FileRequest(2, "/fpf/OemCred", 0, 256, 0)), 0);
  // OemCred returns 256 bits, which is 32 data bytes after the 8-byte head.
  EXPECT_EQ(reply.size(), 8u + 32u);

  // A fresh EngineFiles opened on the same root sees the burnt fuses, so burning outlives the
  // object.
  sim::EngineFiles again;
  std::string error;
  ASSERT_TRUE(again.Open(root, &error)) << error;
  EXPECT_TRUE(again.fuses().Burnt("VyrEnabled"));
  EXPECT_TRUE(again.fuses().Burnt("VexilHash"));
}

TEST_F(EngineFilesTest, FuseFaultKeys) {
  std::ofstream(root + "/home/mca/eom", std::ios::binary) << '\x01';
  // A commit fault status is answered in place of the real one and burns nothing. Setting it back
  // to 0 lets the same commit through.
  files.fuses().SetCommitFaultStatus(21);
  EXPECT_EQ(Send(FuseCommit(15)), 21);
  EXPECT_FALSE(files.fuses().Burnt("VyrEnabled"));
  files.fuses().SetCommitFaultStatus(0);
  EXPECT_EQ(Send(FuseCommit(15)), 0);
  // With read fault bits set to 4000, the reply's bit count is 4000 (A0 0F 00 00 little-endian)
  // although one bit was asked, followed by one data byte.
  files.fuses().SetReadFaultBits(4000);
  EXPECT_EQ(Send(FileRequest(2, "/fpf/VyrEnabled", 0, 1, 0)), 0);
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()), (Bytes{0xA0, 0x0F, 0, 0, 0}));
}

TEST(EngineSha256, MatchesTheStandardExample) {
  const std::string abc = "abc";
  const Bytes digest = sim::EngineSha256(reinterpret_cast<const uint8_t *>(abc.data()), abc.size());
  EXPECT_EQ(digest[0], 0xBA);
  EXPECT_EQ(digest[31], 0xAD);
}

TEST(EngineFilesOther, OtherGroupsAreNotAnswered) {
  sim::EngineFiles files;
  // Group 0xFF is not the file group, so Handle returns false.
  const uint8_t request[4] = {0xFF, 0x10, 0, 0};
  Bytes reply;
  EXPECT_FALSE(files.Handle(request, sizeof request, &reply));
}

}  // namespace
