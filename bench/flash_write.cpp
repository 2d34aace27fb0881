// Flash write benchmark: runs the kiv program on a fresh default board (blank apart from the
// descriptor and GbE bank 1) and measures three operations from the board's last-run.txt:
//   1. -F of a full image,
//   2. -F of the same image with one 4 KB block changed,
//   3. -F of that image again, which must erase and program nothing,
//   4. -VERIFY of the image.
// For each counter it prints the ratio to the least the operation needs: erase only the blocks
// that change and are not blank, program only the changed bytes that are not 0xFF, read each byte
// once to compare and (after a write) once to verify. Busy time's least is those reads, erases and
// programs under the chips' default timing model. Host time is wall-clock milliseconds per MiB.
//
// Usage: bench_flash_write [path to kiv]   (default: kiv beside this program)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chipset/spi/flash_array.h"

namespace {

constexpr uint32_t kBlock = 4096;
constexpr uint32_t kChunk = 64;  // bytes per controller cycle
const sim::FlashTiming kTiming;

// The chips' busy time for one cycle, in microseconds: the serial clock of the command, address
// and data bits, plus the array's own time.
double ClockUs(double Bits) { return Bits * 1e6 / kTiming.read_clock_hz; }
double ReadUs(double Bytes) { return ClockUs(40 + 8 * Bytes); }
double ProgramUs(double Bytes) {
  return ClockUs(32 + 8 * Bytes) +
         (kTiming.program_setup_ns + (kTiming.page_program_ns - kTiming.program_setup_ns) * Bytes / 256.0) / 1000.0;
}
double EraseUs() { return ClockUs(32) + kTiming.erase_4k_ns / 1000.0; }

// An engine that is already disabled, so a write may reach its region.
constexpr const char *kEngineDisabled = "0x00030002";

std::string Kiv;
std::string Work;
std::string Board;

struct Run {
  int ExitCode;
  std::string Output;
  double HostMs;
  std::map<std::string, double> Counters;
};

std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), {}};
}

void WriteFile(const std::string &Path, const std::vector<uint8_t> &Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()),
                                              static_cast<std::streamsize>(Bytes.size()));
}

std::map<std::string, double> ReadCounters() {
  std::map<std::string, double> Counters;
  std::ifstream In(Board + "/last-run.txt");
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Equal = Line.find(" = ");
    if (Equal != std::string::npos) Counters[Line.substr(0, Equal)] = std::strtod(Line.c_str() + Equal + 3, nullptr);
  }
  return Counters;
}

Run RunKiv(const std::string &Arguments) {
  const std::string Command =
      "cd '" + Work + "' && KIV_BOARD='" + Board + "' '" + Kiv + "' " + Arguments + " </dev/null 2>&1";
  Run Result{-1, "", 0, {}};
  const auto Start = std::chrono::steady_clock::now();
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return Result;
  char Buffer[4096];
  size_t Count;
  while ((Count = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Result.Output.append(Buffer, Count);
  const int Status = pclose(Pipe);
  Result.HostMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  Result.Counters = ReadCounters();
  return Result;
}

// The least work of writing Image over Flash, block by block.
struct Least {
  double ReadCycles = 0, WriteCycles = 0, Erase4k = 0, BytesRead = 0, BytesProgrammed = 0, BytesErased = 0,
         BusyUs = 0;
};

Least LeastForWrite(const std::vector<uint8_t> &Flash, const std::vector<uint8_t> &Image) {
  Least L;
  const auto Size = static_cast<uint32_t>(Image.size());
  L.BytesRead = 2.0 * Size;
  L.ReadCycles = 2.0 * ((Size + kChunk - 1) / kChunk);
  L.BusyUs = L.ReadCycles * ReadUs(0) + ClockUs(8 * L.BytesRead);
  for (uint32_t Block = 0; Block < Size; Block += kBlock) {
    bool Changed = false, Blank = true;
    for (uint32_t A = Block; A < Block + kBlock; ++A) {
      Changed |= Flash[A] != Image[A];
      Blank &= Flash[A] == 0xFF;
    }
    if (!Changed) continue;
    if (!Blank) {
      L.Erase4k += 1;
      L.BytesErased += kBlock;
    }
    for (uint32_t Chunk = Block; Chunk < Block + kBlock; Chunk += kChunk) {
      uint32_t Bytes = 0;
      for (uint32_t A = Chunk; A < Chunk + kChunk; ++A) Bytes += Image[A] != 0xFF;
      if (Bytes == 0) continue;
      L.WriteCycles += 1;
      L.BytesProgrammed += Bytes;
      L.BusyUs += ProgramUs(Bytes);
    }
  }
  L.BusyUs += L.Erase4k * EraseUs();
  return L;
}

void Ratio(const char *Name, double Measured, double Needed) {
  if (Needed > 0) {
    printf("  %-26s %14.0f   least %14.0f   ratio %6.2f\n", Name, Measured, Needed, Measured / Needed);
  } else {
    printf("  %-26s %14.0f   least %14.0f   ratio %s\n", Name, Measured, Needed, Measured == 0 ? "  1.00" : "   inf");
  }
}

void Report(const char *Title, const Run &R, const Least &L, double MiB) {
  printf("%s: exit %d, host %.1f ms, %.1f ms per MiB\n", Title, R.ExitCode, R.HostMs, R.HostMs / MiB);
  auto C = [&R](const char *Name) {
    const auto Found = R.Counters.find(Name);
    return Found == R.Counters.end() ? 0.0 : Found->second;
  };
  Ratio("spi.cycles.read", C("spi.cycles.read"), L.ReadCycles);
  Ratio("spi.cycles.write", C("spi.cycles.write"), L.WriteCycles);
  Ratio("spi.cycles.erase4k", C("spi.cycles.erase4k"), L.Erase4k);
  Ratio("spi.cycles.erase64k", C("spi.cycles.erase64k"), 0);
  Ratio("flash.bytes.read", C("flash.bytes.read"), L.BytesRead);
  Ratio("flash.bytes.programmed", C("flash.bytes.programmed"), L.BytesProgrammed);
  Ratio("flash.bytes.erased", C("flash.bytes.erased"), L.BytesErased);
  Ratio("flash.busy_us", C("flash.busy_us"), L.BusyUs);
  printf("  %-26s %14.0f\n", "clock.virtual_us", C("clock.virtual_us"));
  // The simulation's own cost shows in the host time of each read cycle (a verify is nearly all
  // read cycles).
  if (C("spi.cycles.read") > 0)
    printf("  %-26s %14.0f\n", "host ns per read cycle", R.HostMs * 1e6 / C("spi.cycles.read"));
  printf("\n");
}

std::string FlashImagePath() { return Board + "/flash.bin"; }

}  // namespace

int main(int argc, char **argv) {
  Kiv = std::filesystem::absolute(argc > 1 ? std::filesystem::path(argv[1])
                                           : std::filesystem::path(argv[0]).parent_path() / "kiv")
            .string();
  char Pattern[] = "/tmp/kiv-bench-XXXXXX";
  if (mkdtemp(Pattern) == nullptr) return 1;
  Work = Pattern;
  Board = Work + "/board";
  std::filesystem::create_directories(Board);
  // The default board's chip, as the part file describes it.
  std::ofstream(Work + "/chipdefs.txt") << "W25Q64, 0xEF4017, 67108864, 4096, 0x20, 64, 0\n";
  std::ofstream(Board + "/board.ini") << "[flash]\nimage = " << FlashImagePath() << "\n[engine]\nfwsts1 = "
                                      << kEngineDisabled << "\n";

  // The first run builds the default board.
  const Run First = RunKiv("-I");
  const std::vector<uint8_t> Blank = ReadFile(FlashImagePath());
  if (First.ExitCode != 0 || Blank.empty()) {
    fprintf(stderr, "kiv could not start on the default board (exit %d):\n%s\n", First.ExitCode, First.Output.c_str());
    return 1;
  }
  const double MiB = static_cast<double>(Blank.size()) / (1024.0 * 1024.0);

  // A full image: the board's own descriptor and GbE region, firmware-like content elsewhere
  // (random code, with erased stretches as real images have).
  std::vector<uint8_t> Image = Blank;
  std::mt19937 Random(20261214);
  for (size_t A = 0x5000; A < Image.size(); ++A) {
    const bool Erased = (A / 0x10000) % 4 == 3;
    Image[A] = Erased ? 0xFF : static_cast<uint8_t>(Random());
  }
  WriteFile(Work + "/full.bin", Image);

  const Run Write = RunKiv("-F full.bin -Y");
  Report("Full image to a blank default board", Write, LeastForWrite(Blank, Image), MiB);

  std::vector<uint8_t> Changed = Image;
  const size_t Block = Changed.size() / 2 + kBlock;  // one written block in the BIOS region
  for (size_t A = Block; A < Block + kBlock; ++A) Changed[A] = static_cast<uint8_t>(Random());
  WriteFile(Work + "/full.bin", Changed);
  const Run Rewrite = RunKiv("-F full.bin -Y");
  Report("Rewrite with one 4 KB block changed", Rewrite, LeastForWrite(Image, Changed), MiB);

  const Run Identical = RunKiv("-F full.bin -Y");
  Report("Identical rewrite", Identical, LeastForWrite(Changed, Changed), MiB);

  const Run Verify = RunKiv("-VERIFY full.bin -Y");
  Least VerifyLeast;
  VerifyLeast.BytesRead = static_cast<double>(Changed.size());
  VerifyLeast.ReadCycles = static_cast<double>((Changed.size() + kChunk - 1) / kChunk);
  VerifyLeast.BusyUs = VerifyLeast.ReadCycles * ReadUs(0) + ClockUs(8 * VerifyLeast.BytesRead);
  Report("Verify", Verify, VerifyLeast, MiB);

  const auto Changes = [](const Run &R) {
    double Total = 0;
    for (const char *Name : {"spi.cycles.write", "spi.cycles.erase4k", "spi.cycles.erase64k"}) {
      const auto Found = R.Counters.find(Name);
      if (Found != R.Counters.end()) Total += Found->second;
    }
    return Total;
  };
  const bool Good = Write.ExitCode == 0 && Rewrite.ExitCode == 0 && Identical.ExitCode == 0 && Changes(Identical) == 0 &&
                    Verify.ExitCode == 0 && ReadFile(FlashImagePath()) == Changed;
  if (!Good) fprintf(stderr, "a run failed or the flash does not hold the image\n%s\n", Rewrite.Output.c_str());
  std::filesystem::remove_all(Work);
  return Good ? 0 : 1;
}
