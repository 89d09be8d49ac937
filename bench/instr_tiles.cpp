// Instruction-count driver for the tile exports, run under callgrind by bench/count-instructions.
//   instr_tiles --list     one line per case: <case> <symbol> <units> <unit-name> <budget-per-unit>
//   instr_tiles <case>     runs the case; inputs are built before the measured export is called
#include <stdio.h>
#include <string.h>

#include <vector>

#include "pellix.h"
#include "tiles_art.h"

namespace {

// One row of the --list output; units and budget are fixed here rather than measured, so they must
// stay in step with the inputs the matching run_ function builds.
struct Case {
  const char *name;
  const char *symbol;
  unsigned long units;
  const char *unit;
  unsigned long budget;
};

constexpr unsigned kTwiddleTiles = 4096;
constexpr unsigned kLzBuffers = 4;
constexpr unsigned kLzBytes = 4096;
// Both LZ cases count 4 * 4096 = 16384 bytes, the total of the four buffers that run_lz
// compresses.
constexpr unsigned kLzTotalBytes = kLzBuffers * kLzBytes;
constexpr unsigned kBankTiles = 8192;

const Case kCases[] = {
    {"twiddle", "pellix_twiddle", kTwiddleTiles, "tile", 1500},
    {"untwiddle", "pellix_untwiddle", kTwiddleTiles, "tile", 1500},
    {"lz_opt_mixed", "pellix_lz_opt", kLzTotalBytes, "byte", 100},
    {"lz_opt_equal", "pellix_lz_opt", kLzTotalBytes, "byte", 150},
    {"convert_tiles", "pellix_convert_tiles", kBankTiles, "tile", 16000},
};

// The tiles come from the fixed seed 1, so every run counts the same input; each call writes over
// the same 128-byte out buffer.
int run_twiddle(bool forward) {
  tiles_art::Rng rng{1};
  std::vector<uint8_t> tiles(128 * size_t{kTwiddleTiles}), out(128);
  for (unsigned k = 0; k < kTwiddleTiles; ++k) tiles_art::make_tile(rng, &tiles[128 * size_t{k}]);
  unsigned check = 0;
  for (unsigned k = 0; k < kTwiddleTiles; ++k) {
    if (forward) {
      pellix_twiddle(&tiles[128 * size_t{k}], out.data());
    } else {
      pellix_untwiddle(&tiles[128 * size_t{k}], out.data());
    }
    // Summing one byte of each result (rotating through k % 128) and printing the sum uses every
    // call's output, so the calls cannot be dropped.
    check += out[k % 128];
  }
  printf("checksum %u\n", check);
  return 0;
}

int run_lz(bool equal) {
  std::vector<std::vector<uint8_t>> inputs;
  for (unsigned i = 0; i < kLzBuffers; ++i) {
    // Uniform buffers repeat one byte, 0x41 + i; mixed ones use seeds 0x3c1 to 0x3c4.
    inputs.push_back(equal ? std::vector<uint8_t>(kLzBytes, static_cast<uint8_t>(0x41 + i))
                           : tiles_art::make_mixed(kLzBytes, 0x3c1u + i));
  }
  // One bound-sized buffer serves every call, since each compresses a single kLzBytes input.
  std::vector<uint8_t> out(PELLIX_LZ_BOUND(kLzBytes));
  unsigned long total = 0;
  for (const auto &in : inputs) total += pellix_lz_opt(in.data(), in.size(), out.data());
  printf("compressed %u bytes into %lu\n", kLzTotalBytes, total);
  return 0;
}

int run_convert() {
  const std::vector<uint8_t> bank = tiles_art::make_bank(kBankTiles);
  std::vector<uint8_t> out(pellix_tiles_room(bank.data(), bank.size()));
  const uint64_t length = pellix_convert_tiles(bank.data(), bank.size(), out.data(), out.size());
  printf("bank of %zu bytes converted into %llu\n", bank.size(),
         static_cast<unsigned long long>(length));
  // A zero length means the conversion failed, and it gives exit status 1.
  return length == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: instr_tiles --list | <case>\n");
    return 2;
  }
  const char *arg = argv[1];
  if (strcmp(arg, "--list") == 0) {
    for (const Case &c : kCases) {
      printf("%s %s %lu %s %lu\n", c.name, c.symbol, c.units, c.unit, c.budget);
    }
    return 0;
  }
  // These names must match kCases: a listed case with no branch here falls through to the
  // unknown-case error.
  if (strcmp(arg, "twiddle") == 0) return run_twiddle(true);
  if (strcmp(arg, "untwiddle") == 0) return run_twiddle(false);
  if (strcmp(arg, "lz_opt_mixed") == 0) return run_lz(false);
  if (strcmp(arg, "lz_opt_equal") == 0) return run_lz(true);
  if (strcmp(arg, "convert_tiles") == 0) return run_convert();
  fprintf(stderr, "instr_tiles: unknown case %s\n", arg);
  return 2;
}
