// Instruction-count driver for the audio routines. `instr_audio --list` prints one line per
// case: <case> <symbol> <units> <unit-name> <budget-per-unit>, where the symbol is the export
// to count, units what one run processes and the budget the target instructions per unit.
// `instr_audio <case>` prepares the inputs and calls the export once.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "audio_inputs.h"
#include "pellix.h"

namespace {

using namespace audio_bench;

struct Case {
  const char *name;
  const char *symbol;
  const char *unit;
  unsigned budget;
  uint64_t (*units)();
  void (*run)();
};

// Resampling one second of sound; its units are the outputs whose taps lie inside the source.
constexpr double kDownFrom = 44100, kDownTo = 22050, kUpFrom = 22050, kUpTo = 44100;
constexpr double kTo48k = 48000, kFrom48k = 48000;

uint64_t resample_units(double from, double to) {
  return inner_outputs(static_cast<int64_t>(from), to / from, static_cast<uint64_t>(to));
}

void resample_once(double from, double to) {
  const double ratio = to / from;
  const auto source = signal(static_cast<size_t>(from), from);
  const auto table = filter_table(ratio);
  std::vector<int32_t> dest(static_cast<size_t>(to));
  pellix_resample(source.data(), static_cast<int64_t>(source.size()), ratio, table.data(), kPhases,
                  kHalfTaps, dest.data(), dest.size());
}

const Case kCases[] = {
    {"vag_decode", "pellix_vag_decode", "sample", 19, [] { return uint64_t{28 * kVagBlocks}; },
     [] {
       const auto data = vag_blocks(kVagBlocks);
       std::vector<int32_t> out(28 * kVagBlocks);
       pellix_vag_decode(data.data(), data.size(), out.data());
     }},
    // Halving and doubling take the phase groups, which spend a multiplication and an addition
    // on a tap of four outputs with AVX2 (valgrind's processor has no AVX-512): about 30 and 32
    // an output with 2H = 32, against 74 and 72 for the groups of twelve outputs before them.
    {"resample_44100_to_22050", "pellix_resample", "output", 2 * kHalfTaps + 16,
     [] { return resample_units(kDownFrom, kDownTo); }, [] { resample_once(kDownFrom, kDownTo); }},
    {"resample_22050_to_44100", "pellix_resample", "output", 2 * kHalfTaps + 16,
     [] { return resample_units(kUpFrom, kUpTo); }, [] { resample_once(kUpFrom, kUpTo); }},
    // 44.1 to 48 kHz and back (160/147, 147/160) take a period of the ratio to a lane, which like
    // the phase groups spends a multiplication and an addition on a tap of four outputs (AVX2),
    // plus the location of the first lane's outputs, the check of every output's position and
    // the transposition of samples and results: about 57 an output with 2H = 32, against 74 for
    // the groups of twelve that took them before.
    {"resample_44100_to_48000", "pellix_resample", "output", 2 * kHalfTaps + 32,
     [] { return resample_units(kDownFrom, kTo48k); }, [] { resample_once(kDownFrom, kTo48k); }},
    {"resample_48000_to_44100", "pellix_resample", "output", 2 * kHalfTaps + 32,
     [] { return resample_units(kFrom48k, kUpTo); }, [] { resample_once(kFrom48k, kUpTo); }},
    {"scale", "pellix_scale", "sample", 15, [] { return uint64_t{kSamples}; },
     [] {
       const auto source = signal(kSamples, 44100);
       std::vector<int32_t> dest(kSamples);
       pellix_scale(source.data(), source.size(), 0.8, dest.data());
     }},
    // The encoder spends more instructions than it did with a division (64 a sample) to keep
    // the chain from one sample to the next short, which is what its speed depends on.
    {"aica_encode", "pellix_aica_encode", "sample", 100, [] { return uint64_t{kSamples}; },
     [] {
       const auto source = signal(kSamples, 44100);
       std::vector<uint8_t> out(kSamples / 2);
       pellix_aica_encode(source.data(), source.size(), out.data());
     }},
};

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (const Case &c : kCases) {
      printf("%s %s %llu %s %u\n", c.name, c.symbol, static_cast<unsigned long long>(c.units()),
             c.unit, c.budget);
    }
    return 0;
  }
  if (argc == 2) {
    for (const Case &c : kCases) {
      if (strcmp(argv[1], c.name) == 0) {
        c.run();
        return 0;
      }
    }
  }
  fprintf(stderr, "usage: instr_audio --list | instr_audio <case>\n");
  return 2;
}
