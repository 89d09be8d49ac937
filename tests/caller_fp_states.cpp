// Every export in every floating-point state a caller may leave behind: the four rounding modes,
// each with and without flushing subnormal results to zero and reading subnormal operands as zero
// (MXCSR's FTZ and DAZ bits on x86, FPCR's FZ bit, which does both, on arm64). Every buffer lies
// against an inaccessible page, after it and, in a second call, before it, so that a position,
// row, count or size computed in the caller's state that strays outside the buffer stops the
// test. The results are the header's: where it says results follow the rounding mode (the
// resampler, the gain's product), the models computed in the same state; elsewhere the results
// of the default state.
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio/resample.h"
#include "pellix.h"
#include "support/audio_reference.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Floating-point states ----------------------------------------------------------------

enum Flush : unsigned {
  kNoFlush = 0,
  kFlushResults = 1,   // subnormal results become zero
  kFlushOperands = 2,  // subnormal operands are read as zero
};

#if defined(__SSE2__) || defined(_M_X64)
constexpr unsigned kMxcsrFtz = 0x8000, kMxcsrDaz = 0x0040;
const unsigned kFlushChoices[] = {kNoFlush, kFlushResults, kFlushOperands,
                                  kFlushResults | kFlushOperands};
unsigned read_flush_bits() { return _mm_getcsr() & (kMxcsrFtz | kMxcsrDaz); }
void write_flush_bits(unsigned bits) {
  _mm_setcsr((_mm_getcsr() & ~(kMxcsrFtz | kMxcsrDaz)) | bits);
}
unsigned flush_bits(unsigned flush) {
  return (flush & kFlushResults ? kMxcsrFtz : 0) | (flush & kFlushOperands ? kMxcsrDaz : 0);
}
#elif defined(__aarch64__)
constexpr uint64_t kFpcrFz = uint64_t{1} << 24;
const unsigned kFlushChoices[] = {kNoFlush, kFlushResults | kFlushOperands};
uint64_t read_fpcr() {
  uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
unsigned read_flush_bits() { return static_cast<unsigned>(read_fpcr() & kFpcrFz); }
void write_flush_bits(unsigned bits) {
  const uint64_t fpcr = (read_fpcr() & ~kFpcrFz) | bits;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
}
unsigned flush_bits(unsigned flush) { return flush ? static_cast<unsigned>(kFpcrFz) : 0; }
#else
const unsigned kFlushChoices[] = {kNoFlush};
unsigned read_flush_bits() { return 0; }
void write_flush_bits(unsigned) {}
unsigned flush_bits(unsigned) { return 0; }
#endif

struct FpState {
  int rounding;
  unsigned flush;
};

std::string describe(const FpState &s) {
  const char *mode = s.rounding == FE_TONEAREST  ? "to nearest"
                     : s.rounding == FE_UPWARD   ? "upward"
                     : s.rounding == FE_DOWNWARD ? "downward"
                                                 : "toward zero";
  return std::string("rounding ") + mode + (s.flush & kFlushResults ? ", results flushed" : "") +
         (s.flush & kFlushOperands ? ", operands flushed" : "");
}

std::vector<FpState> all_states() {
  std::vector<FpState> states;
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const unsigned flush : kFlushChoices) states.push_back({mode, flush});
  }
  return states;
}

// Puts the state in force for its lifetime and then restores the caller's.
class InState {
 public:
  explicit InState(const FpState &s) : rounding_(fegetround()), flush_(read_flush_bits()) {
    fesetround(s.rounding);
    write_flush_bits(flush_bits(s.flush));
  }
  ~InState() {
    write_flush_bits(flush_);
    fesetround(rounding_);
  }
  InState(const InState &) = delete;
  InState &operator=(const InState &) = delete;

 private:
  int rounding_;
  unsigned flush_;
};

// ---- Buffers against inaccessible pages ----------------------------------------------------

enum Placement { kAgainstEnd, kAgainstStart };

size_t page_size() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// `count` elements between two inaccessible pages, flush against the one after them or the one
// before. An empty buffer's pointer is the inaccessible page itself.
template <typename T>
class Guarded {
 public:
  Guarded(size_t count, Placement placement) : count_(count) {
    const size_t page = page_size();
    const size_t inner = (count * sizeof(T) + page - 1) / page * page;
    total_ = inner + 2 * page;
#if defined(_WIN32)
    base_ = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    const bool guarded = base_ && VirtualProtect(base_, page, PAGE_NOACCESS, &old) &&
                         VirtualProtect(base_ + page + inner, page, PAGE_NOACCESS, &old);
#else
    void *base = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<uint8_t *>(base);
    const bool guarded = base_ && mprotect(base_, page, PROT_NONE) == 0 &&
                         mprotect(base_ + page + inner, page, PROT_NONE) == 0;
#endif
    if (!guarded) abort();
    uint8_t *at =
        placement == kAgainstEnd ? base_ + page + inner - count * sizeof(T) : base_ + page;
    data_ = reinterpret_cast<T *>(at);
  }
  Guarded(const std::vector<T> &from, Placement placement) : Guarded(from.size(), placement) {
    if (!from.empty()) memcpy(data_, from.data(), from.size() * sizeof(T));
  }
  ~Guarded() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, total_);
#endif
  }
  Guarded(const Guarded &) = delete;
  Guarded &operator=(const Guarded &) = delete;

  T *data() { return data_; }
  // The contents as bytes, for comparison.
  void append_to(Bytes &out) const {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data_);
    out.insert(out.end(), p, p + count_ * sizeof(T));
  }

 private:
  size_t count_;
  size_t total_;
  uint8_t *base_;
  T *data_;
};

// The results of a run, each under the name of the call that gave it.
using Results = std::vector<std::pair<std::string, Bytes>>;

Bytes &add(Results &r, std::string name) {
  r.emplace_back(std::move(name), Bytes());
  return r.back().second;
}

template <typename T>
void append_value(Bytes &out, T v) {
  uint8_t b[sizeof v];
  memcpy(b, &v, sizeof v);
  out.insert(out.end(), b, b + sizeof v);
}

template <typename T>
void append_values(Bytes &out, const std::vector<T> &v) {
  for (const T &x : v) append_value(out, x);
}

// ---- Resampling --------------------------------------------------------------------------

const double kInf = HUGE_VAL;
const double kTrueMin = 4.9406564584124654e-324;  // the least subnormal double

struct ResampleCall {
  const char *what;
  double ratio;
  int32_t phases;
  int32_t half_taps;
  int64_t source_count;
  uint64_t dest_count;
  bool subnormal_taps;  // coefficients, products and sums below DBL_MIN
};

// clang-format off
const ResampleCall kResampleCalls[] = {
    // frac * P reaches P upward at output 3 (frac = 1 - 2^-53, P not a power of two).
    {"row P upward", 0x1.8000000000001p+1, 255, 1, 600, 1500, false},
    // Rows computed as 0.999... or 1 by the mode, in the phase groups (l / m of 3, 1/3, 7/3,
    // 3/2 with P a multiple of l) and the pairs.
    {"3, P 3", 3.0, 3, 4, 600, 1500, false},
    {"1/3, P 7", 1.0 / 3.0, 7, 16, 900, 280, false},
    {"7/3, P 14", 7.0 / 3.0, 14, 4, 600, 1300, false},
    {"3/2, P 6", 1.5, 6, 8, 600, 800, false},
    {"2, P 1000", 2.0, 1000, 16, 600, 1100, false},
    {"1/2, P 255", 0.5, 255, 8, 1200, 560, false},
    {"160/147, P 32", 160.0 / 147.0, 32, 16, 600, 620, false},
    // Long enough for the periods of 160/147 and 441/320 and the four phases of x4 together.
    {"160/147, P 255, long", 160.0 / 147.0, 255, 16, 3000, 3260, false},
    {"441/320, P 255", 441.0 / 320.0, 255, 16, 3000, 4130, false},
    {"4, P 12", 4.0, 12, 16, 600, 2400, false},
    {"0 phases", 1.25, 0, 2, 300, 400, false},
    {"source shorter than the taps", 0.75, 16, 16, 3, 40, false},
    {"subnormal products", 1.0, 4, 4, 300, 310, true},
    // The last position 3 / ratio lies 1365 below 2^63 exactly: upward it rounds to 2^63 and the
    // call is refused; in the other modes the positions go far past the source.
    {"last position 2^63 upward", 0x1.8000000000001p-62, 5, 2, 300, 4, false},
    {"positions past 2^31", 1e-7, 8, 4, 300, 300, false},
    // Positions below DBL_MIN, flushed to 0 or not; the least subnormal ratio, read as zero (and
    // then refused) where operands are flushed.
    {"positions below DBL_MIN", DBL_MAX, 9, 2, 50, 40, false},
    {"least subnormal ratio, one output", kTrueMin, 9, 2, 50, 1, false},
    {"least subnormal ratio, two outputs", kTrueMin, 9, 2, 50, 2, false},
};
// clang-format on

struct ResampleInputs {
  std::vector<int32_t> source;
  std::vector<double> table;
};

ResampleInputs resample_inputs(const ResampleCall &c) {
  std::mt19937_64 rng(static_cast<uint64_t>(c.source_count) * 131 + c.dest_count);
  ResampleInputs in;
  in.source.resize(static_cast<size_t>(c.source_count));
  for (int32_t &s : in.source) s = static_cast<int32_t>(rng() % 65536) - 32768;
  in.table.resize(size_t{c.phases > 0 ? static_cast<size_t>(c.phases) : 1} * 2 * c.half_taps);
  std::uniform_real_distribution<double> unit(-0.3, 0.7);
  // With subnormal taps, the first half of the rows holds only those, the rest some.
  for (size_t k = 0; k < in.table.size(); ++k) {
    const bool subnormal = c.subnormal_taps && (2 * k < in.table.size() || rng() % 2);
    in.table[k] = subnormal ? 1e-320 * static_cast<double>(rng() % 5 + 1) : unit(rng);
  }
  return in;
}

// The implementations the build and the processor offer, each called directly, then the export.
std::vector<ResamplePath> resample_paths() {
  std::vector<ResamplePath> paths;
  for (const ResamplePath p :
       {kResamplePlain, kResampleSse2, kResampleAvx2, kResampleAvx512, kResampleNeon}) {
    if (resample_path_available(p)) paths.push_back(p);
  }
  return paths;
}

const char *const kPathNames[] = {"plain path", "SSE2 path", "AVX2 path", "AVX-512 path",
                                  "NEON path"};

Results run_resample(Placement placement) {
  Results r;
  for (const ResampleCall &c : kResampleCalls) {
    const ResampleInputs in = resample_inputs(c);
    const std::vector<ResamplePath> paths = resample_paths();
    for (size_t k = 0; k <= paths.size(); ++k) {
      Bytes &out = add(r, std::string("pellix_resample, ") + c.what + ", " +
                              (k < paths.size() ? kPathNames[paths[k]] : "the export"));
      Guarded<int32_t> source(in.source, placement);
      Guarded<double> table(in.table, placement);
      Guarded<int32_t> dest(c.dest_count, placement);
      const uint64_t written =
          k < paths.size()
              ? resample_on_path(paths[k], source.data(), c.source_count, c.ratio, table.data(),
                                 c.phases, c.half_taps, dest.data(), c.dest_count)
              : pellix_resample(source.data(), c.source_count, c.ratio, table.data(), c.phases,
                                c.half_taps, dest.data(), c.dest_count);
      append_value(out, written);
      dest.append_to(out);
    }
  }
  return r;
}

// The header's rules, in the state in force: refused arguments give zeros, the rest the model.
Results model_resample() {
  Results r;
  for (const ResampleCall &c : kResampleCalls) {
    const ResampleInputs in = resample_inputs(c);
    const volatile double ratio = c.ratio;  // divided in the state, not ahead of time
    const bool refused = !(ratio > 0.0 && ratio <= DBL_MAX) ||
                         !(static_cast<double>(c.dest_count - 1) / ratio < ldexp(1.0, 63));
    const std::vector<int32_t> samples =
        refused ? std::vector<int32_t>(c.dest_count, 0)
                : audio_ref::resample(in.source, c.source_count, ratio, in.table, c.phases,
                                      c.half_taps, c.dest_count);
    const std::vector<ResamplePath> paths = resample_paths();
    for (size_t k = 0; k <= paths.size(); ++k) {
      Bytes &out = add(r, std::string("pellix_resample, ") + c.what + ", " +
                              (k < paths.size() ? kPathNames[paths[k]] : "the export"));
      append_value(out, c.dest_count);
      append_values(out, samples);
    }
  }
  return r;
}

// ---- Gain ----------------------------------------------------------------------------------

// Just below 1/2 and just above 3/2, the products of odd samples lie within an ulp of a half:
// the mode of their rounding to a double decides their rounding to an integer.
// clang-format off
const double kGains[] = {0.5, 1.5, 2.5, -0.5, 1.0 / 3.0, 0x1.fffffffffffffp-2, 0x1.8000000000001p+0,
                         kTrueMin, 1e-310, DBL_MIN, 0x1p31, 1e300, kInf, -kInf, NAN, -0.0};
// clang-format on

std::vector<int32_t> gain_source() {
  std::vector<int32_t> source = {INT32_MIN, INT32_MAX, 0, 1, -1, 3, -3, 32767, -32768};
  for (int32_t x = -41; x <= 41; x += 2) source.push_back(x);  // odd: products near halves
  std::mt19937_64 rng(5);
  for (int k = 0; k < 17; ++k) source.push_back(static_cast<int32_t>(rng()));
  return source;
}

std::string gain_name(double gain) {
  char name[48];
  snprintf(name, sizeof name, "pellix_scale, gain %a", gain);
  return name;
}

Results run_scale(Placement placement) {
  Results r;
  const std::vector<int32_t> source = gain_source();
  for (const double gain : kGains) {
    Bytes &out = add(r, gain_name(gain));
    Guarded<int32_t> from(source, placement);
    Guarded<int32_t> to(source.size(), placement);
    pellix_scale(from.data(), source.size(), gain, to.data());
    pellix_scale(from.data(), source.size(), gain, from.data());  // in place
    to.append_to(out);
    from.append_to(out);
  }
  return r;
}

Results model_scale() {
  Results r;
  const std::vector<int32_t> source = gain_source();
  for (const double gain : kGains) {
    Bytes &out = add(r, gain_name(gain));
    std::vector<int32_t> scaled;
    for (const int32_t x : source) scaled.push_back(audio_ref::scale_one(x, gain));
    append_values(out, scaled);
    append_values(out, scaled);
  }
  return r;
}

// ---- Exports without floating point ---------------------------------------------------------

Bytes noise(size_t n, uint64_t seed, unsigned colours) {
  std::mt19937_64 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    b[i] = i && rng() % 3 ? b[i - 1] : static_cast<uint8_t>(rng() % colours * 0x11);
  }
  return b;
}

Results run_tiles(Placement placement) {
  Results r;
  append_value(add(r, "pellix_version"), pellix_version());
  const Bytes tile = noise(128, 1, 16);
  for (const bool inverse : {false, true}) {
    Bytes &out = add(r, inverse ? "pellix_untwiddle" : "pellix_twiddle");
    Guarded<uint8_t> in(tile, placement);
    Guarded<uint8_t> result(128, placement);
    const uint8_t *returned = inverse ? pellix_untwiddle(in.data(), result.data())
                                      : pellix_twiddle(in.data(), result.data());
    append_value(out, returned == in.data());
    result.append_to(out);
  }
  // Three tiles, the last sharing the first's stream, and the bank cut short by a byte.
  Bytes bank(12);
  for (uint32_t k = 0; k < 2; ++k) {
    Bytes &out = add(r, "pellix_lz_opt, tile " + std::to_string(k));
    const Bytes t = noise(128, 2 + k, 4 + 10 * k);
    const uint32_t at = static_cast<uint32_t>(bank.size());
    memcpy(bank.data() + 4 * k, &at, 4);
    Guarded<uint8_t> in(t, placement);
    Guarded<uint8_t> stream(PELLIX_LZ_BOUND(128), placement);
    const uint64_t length = pellix_lz_opt(in.data(), 128, stream.data());
    append_value(out, length);
    bank.insert(bank.end(), stream.data(), stream.data() + length);
  }
  memcpy(bank.data() + 8, bank.data(), 4);
  {
    Bytes &out = add(r, "pellix_lz_opt, the longest input");
    const Bytes longest = noise(PELLIX_LZ_MAX_INPUT, 9, 3);
    Guarded<uint8_t> in(longest, placement);
    Guarded<uint8_t> stream(PELLIX_LZ_BOUND(PELLIX_LZ_MAX_INPUT), placement);
    append_value(out, pellix_lz_opt(in.data(), longest.size(), stream.data()));
    stream.append_to(out);
  }
  for (const Bytes &b :
       {bank, Bytes(bank.begin(), bank.end() - 1), Bytes{0x0C, 0x5B, 0xDF, 0x06}}) {
    Bytes &out = add(
        r, "pellix_tiles_room, pellix_convert_tiles, " + std::to_string(b.size()) + "-byte bank");
    Guarded<uint8_t> in(b, placement);
    const uint32_t room = pellix_tiles_room(in.data(), b.size());
    Guarded<uint8_t> converted(room, placement);
    append_value(out, room);
    append_value(out, pellix_convert_tiles(in.data(), b.size(), converted.data(), room));
    converted.append_to(out);
  }
  return r;
}

Results run_sound_codecs(Placement placement) {
  Results r;
  Bytes blocks = noise(16 * 7 + 9, 4, 16);  // seven blocks and a partial one, no end flag
  for (size_t b = 0; b < 7; ++b) blocks[16 * b + 1] &= 0xFE;
  {
    Bytes &out = add(r, "pellix_vag_decode");
    Guarded<uint8_t> in(blocks, placement);
    Guarded<int32_t> samples(28 * 7, placement);
    append_value(out, pellix_vag_decode(in.data(), blocks.size(), samples.data()));
    samples.append_to(out);
  }
  std::vector<int32_t> sound = gain_source();
  sound.push_back(12345);  // an odd count
  Guarded<int32_t> in(sound, placement);
  Guarded<uint8_t> codes((sound.size() + 1) / 2, placement);
  pellix_aica_encode(in.data(), sound.size(), codes.data());
  codes.append_to(add(r, "pellix_aica_encode"));
  return r;
}

// Each call's results against the expected ones, naming the calls that differ.
void expect_results(const Results &got, const Results &want, const std::string &where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].first, want[k].first);
    EXPECT_TRUE(got[k].second == want[k].second) << got[k].first << ", " << where;
  }
}

// ---- The table of exports --------------------------------------------------------------------

struct ExportRun {
  Results (*run)(Placement);
  // The header's results computed in the state in force; null where the results must not depend
  // on the state (those of the default state are then expected).
  Results (*model_in_state)();
};

const ExportRun kExportRuns[] = {
    {run_resample, model_resample},
    {run_scale, model_scale},
    {run_tiles, nullptr},
    {run_sound_codecs, nullptr},
};

// By its bits: a comparison would read a subnormal as zero where operands are flushed.
bool is_zero(double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  return (bits << 1) == 0;
}

// Each state must be in force where the test sets it (also under an emulator), or the tests
// below would prove nothing: its rounding and flushing show in a few operations.
TEST(CallerFpStates, EachStateTakesEffect) {
  const volatile double tiny = 0x1p-60, least_normal = DBL_MIN, least = kTrueMin;
  for (const FpState &s : all_states()) {
    bool rounded_up, rounded_down, chopped, results_flushed, operands_flushed;
    {
      InState in_state(s);
      rounded_up = 1.0 + tiny > 1.0;
      rounded_down = -1.0 - tiny < -1.0;
      chopped = 1.0 - tiny < 1.0;
      results_flushed = is_zero(least_normal * 0.5);
      operands_flushed = is_zero(least * 0x1p60);
    }
    EXPECT_EQ(rounded_up, s.rounding == FE_UPWARD) << describe(s);
    EXPECT_EQ(rounded_down, s.rounding == FE_DOWNWARD) << describe(s);
    EXPECT_EQ(chopped, s.rounding == FE_DOWNWARD || s.rounding == FE_TOWARDZERO) << describe(s);
    EXPECT_EQ(results_flushed, (s.flush & kFlushResults) != 0) << describe(s);
    EXPECT_EQ(operands_flushed, (s.flush & kFlushOperands) != 0) << describe(s);
  }
}

TEST(CallerFpStates, EveryExportStaysInItsBuffersWithTheHeadersResults) {
  std::vector<Results> in_default;
  for (const ExportRun &e : kExportRuns) in_default.push_back(e.run(kAgainstEnd));
  for (const FpState &s : all_states()) {
    for (size_t k = 0; k < sizeof kExportRuns / sizeof kExportRuns[0]; ++k) {
      const ExportRun &e = kExportRuns[k];
      Results at_end, at_start, want;
      {
        InState in_state(s);
        at_end = e.run(kAgainstEnd);
        at_start = e.run(kAgainstStart);
        want = e.model_in_state ? e.model_in_state() : in_default[k];
      }
      expect_results(at_end, want, describe(s));
      expect_results(at_start, want, describe(s) + ", buffers at page starts");
    }
  }
}

}  // namespace
