// Every export of pellix over deterministic, edge-heavy rounds, each export's results folded into
// one 64-bit FNV-1a hash. pellix's results are defined to the bit, so every build must print the
// same lines: with its SIMD paths or without, g++ or clang, Windows or Linux, x86-64 or arm64.
// tests/export_hashes.txt holds the lines, and each tree's test compares its build with them.
// The inputs are made from integers and exact divisions only (no libm), so they are the same
// bits everywhere too.
//
// Usage: export_hashes              print the lines
//        export_hashes EXPECTED     compare with the file's lines; exit 1 at any difference
#include <float.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "pellix.h"

namespace {

// Holds the running 64-bit FNV-1a state; each export gets a fresh one, so its line depends only on
// its own rounds.
class Hash {
 public:
  // FNV-1a order: xor in the byte, then multiply by the 64-bit FNV prime, wrapping mod 2^64.
  void byte(uint8_t b) {
    value_ ^= b;
    value_ *= 1099511628211u;
  }
  void bytes(const uint8_t *p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) byte(p[i]);
  }
  // Little-endian whatever the machine, so the hash is of the values, not of their layout.
  void word(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Each sample goes through uint32_t first, so -1 hashes as FF FF FF FF 00 00 00 00 and never
  // sign-extended.
  void samples(const int32_t *p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) word(static_cast<uint32_t>(p[i]));
  }
  // Sixteen lowercase hex digits with the most significant first, zero padded, matching the
  // expected file's text.
  std::string hex() const {
    std::string s(16, '0');
    for (int i = 0; i < 16; ++i) s[15 - i] = "0123456789abcdef"[(value_ >> (4 * i)) & 15];
    return s;
  }

 private:
  // The FNV-1a 64-bit offset basis.
  uint64_t value_ = 14695981039346656037u;
};

// splitmix64: the same stream on every platform.
class Random {
 public:
  // The seed is the state itself, so each hash_* function's seed fixes its whole input sequence.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Modulo reduction: n must be nonzero, and each caller here passes at least 1.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // Keeps the low eight bits of the next output.
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  // A dyadic number in [-1, 1): exact in a double.
  double unit() {
    // below(2^21) - 2^20 lies in [-2^20, 2^20), so dividing by 2^20 gives steps of 2^-20; e.g. 0
    // gives -1.0 and 2^21 - 1 gives 1 - 2^-20.
    return static_cast<double>(static_cast<int32_t>(below(1u << 21)) - (1 << 20)) / 1048576.0;
  }

 private:
  uint64_t state_;
};

// Bytes that compress: runs, repeats at short distances and noise, in random spans.
std::vector<uint8_t> lumpy_bytes(Random &r, size_t n) {
  std::vector<uint8_t> out;
  while (out.size() < n) {
    // Each span is 1 to 40 bytes, so the last one can overshoot n by up to 39.
    const size_t span = 1 + r.below(40);
    // Of the four cases, one is a run, one is noise and two copy back, so half the spans are
    // repeats.
    switch (r.below(4)) {
      case 0:
        out.insert(out.end(), span, r.byte());
        break;
      case 1:
        for (size_t i = 0; i < span; ++i) out.push_back(r.byte());
        break;
      default: {
        // Reading out[size - distance] after each push copies bytes just written, so a distance
        // shorter than the span repeats periodically; e.g. distance 2 over span 6 gives abababab.
        const size_t distance = 1 + r.below(16);
        for (size_t i = 0; i < span; ++i)
          out.push_back(out.size() >= distance ? out[out.size() - distance] : r.byte());
      }
    }
  }
  // Trims the last span's overshoot so exactly n bytes come back.
  out.resize(n);
  return out;
}

// Samples near and beyond the 16-bit range: extremes, steps, a triangle wave and noise.
std::vector<int32_t> sound(Random &r, size_t n, int32_t reach) {
  std::vector<int32_t> out(n);
  // Period 2 to 201, fixed for the whole call.
  const int32_t period = 2 + static_cast<int32_t>(r.below(200));
  for (size_t i = 0; i < n; ++i) {
    const int32_t t = static_cast<int32_t>(i % static_cast<size_t>(period));
    // One in eight samples each is an extreme, a full 32-bit value and zero; the remaining five in
    // eight follow the ramp.
    switch (r.below(8)) {
      case 0:
        out[i] = r.below(2) ? reach : -reach;
        break;
      case 1:
        out[i] = static_cast<int32_t>(r.next() >> 32);
        break;  // any 32-bit value
      case 2:
        out[i] = 0;
        break;
      default:
        // t runs over [0, period), so values rise from -period * (reach / period) by steps of 2 *
        // (reach / period); e.g. period 4, reach 32767 gives -32764, -16382, 0, 16382, and the
        // product never exceeds reach in magnitude.
        out[i] = static_cast<int32_t>((2 * t - period) * (reach / period));
    }
  }
  return out;
}

// The version joins the hash as a 64-bit word, zero-extended through uint32_t.
void hash_version(Hash &h) { h.word(static_cast<uint32_t>(pellix_version())); }

// Seeds 1 and 2 keep the two directions' inputs apart.
void hash_twiddle(Hash &h, bool inverse) {
  Random r(inverse ? 2 : 1);
  uint8_t in[128], out[128];
  for (int round = 0; round < 64; ++round) {
    // Round 0 is all zeros, round 1 all 0xFF, and the other 62 rounds are random.
    for (uint8_t &b : in) b = round == 0 ? 0 : round == 1 ? 0xFF : r.byte();
    const uint8_t *result = inverse ? pellix_untwiddle(in, out) : pellix_twiddle(in, out);
    // Records whether the export returned its input pointer, as the consumer test requires.
    h.byte(result == in);
    h.bytes(out, sizeof out);
  }
}

void hash_lz_opt(Hash &h) {
  Random r(3);
  // Lengths at small boundaries, powers of two and either side of PELLIX_LZ_MAX_INPUT, including
  // one past it.
  std::vector<uint64_t> lengths = {0,
                                   1,
                                   2,
                                   3,
                                   7,
                                   8,
                                   9,
                                   15,
                                   16,
                                   17,
                                   127,
                                   128,
                                   129,
                                   255,
                                   256,
                                   1000,
                                   PELLIX_LZ_MAX_INPUT - 1,
                                   PELLIX_LZ_MAX_INPUT,
                                   PELLIX_LZ_MAX_INPUT + 1};
  // Forty random lengths from 1 to PELLIX_LZ_MAX_INPUT inclusive.
  for (int i = 0; i < 40; ++i) lengths.push_back(1 + r.below(PELLIX_LZ_MAX_INPUT));
  // Sized for the largest length in the list, so every call has its bound's worth of room.
  std::vector<uint8_t> dst(PELLIX_LZ_BOUND(PELLIX_LZ_MAX_INPUT + 1));
  int kind = 0;
  for (const uint64_t n : lengths) {
    std::vector<uint8_t> src;
    // The kind follows the list position, so each length always gets the same content kind.
    switch (kind++ % 4) {
      case 0:
        // Each kind makes n + 1 bytes while only n are passed, so the byte just past the input is
        // always readable memory.
        src.assign(n + 1, 0);
        break;
      case 1:
        for (uint64_t i = 0; i <= n; ++i) src.push_back(r.byte());
        break;
      case 2:
        for (uint64_t i = 0; i <= n; ++i) src.push_back(static_cast<uint8_t>(i % 13));
        break;
      default:
        src = lumpy_bytes(r, n + 1);
    }
    const uint64_t length = pellix_lz_opt(src.data(), n, dst.data());
    h.word(length);
    // A returned length larger than dst contributes only its word, never bytes read past the
    // buffer.
    h.bytes(dst.data(), length <= dst.size() ? length : 0);
  }
}

// Writes v little-endian at bank[at] to bank[at + 3]; the caller must have those four bytes.
void put32(std::vector<uint8_t> &bank, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bank[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void hash_tiles_room(Hash &h) {
  Random r(4);
  // First words at and around multiples of four near zero and near 4 * PELLIX_MOST_TILES, plus all
  // ones.
  const uint32_t firsts[] = {0,
                             3,
                             4,
                             5,
                             8,
                             4 * PELLIX_MOST_TILES,
                             4 * PELLIX_MOST_TILES + 3,
                             4 * (PELLIX_MOST_TILES + 1),
                             0xFFFFFFFFu};
  std::vector<uint8_t> bank(8);
  for (const uint32_t first : firsts) {
    put32(bank, 0, first);
    // Every size from 0 to 8, including sizes shorter than the four-byte first word.
    for (uint64_t size = 0; size <= 8; ++size) h.word(pellix_tiles_room(bank.data(), size));
  }
  for (int i = 0; i < 100; ++i) {
    put32(bank, 0, static_cast<uint32_t>(r.next()));
    // Random first words with sizes of 4 to 8 bytes.
    h.word(pellix_tiles_room(bank.data(), 4 + r.below(5)));
  }
}

// A bank of `tiles` tiles whose streams come in a shuffled order, some shared.
std::vector<uint8_t> make_bank(Random &r, uint32_t tiles) {
  // The table of 4 * tiles zero bytes comes first, and streams are appended after it.
  std::vector<uint8_t> bank(4 * tiles);
  std::vector<uint32_t> offsets;
  uint8_t stream[PELLIX_LZ_BOUND(128)];
  for (uint32_t k = 0; k < tiles; ++k) {
    // After tile 0, about one tile in five reuses an earlier tile's stream offset instead of
    // adding a stream.
    if (k > 0 && r.below(5) == 0) {
      offsets.push_back(offsets[r.below(k)]);
      continue;
    }
    const std::vector<uint8_t> tile = lumpy_bytes(r, 128);
    const uint64_t length = pellix_lz_opt(tile.data(), 128, stream);
    // The offset is the bank size before the insert; for tile 0 that is 4 * tiles, where the table
    // ends.
    offsets.push_back(static_cast<uint32_t>(bank.size()));
    bank.insert(bank.end(), stream, stream + length);
  }
  // Tile 0's stream must start where the table ends; the others may lie anywhere.
  put32(bank, 0, 4 * tiles);
  // Entries 1 onward pick offsets from the whole list at random, so streams come out of order and
  // some are pointed at twice or not at all.
  for (uint32_t k = 1; k < tiles; ++k) put32(bank, 4 * k, offsets[r.below(tiles)]);
  return bank;
}

void hash_convert_tiles(Hash &h) {
  Random r(5);
  for (int round = 0; round < 60; ++round) {
    // One to 40 tiles, so the table is 4 to 160 bytes and bank[0] always equals 4 * tiles.
    std::vector<uint8_t> bank = make_bank(r, 1 + r.below(40));
    uint64_t size = bank.size();
    // Rounds 0 and 5 mod 6 leave the bank whole, and the other four damage it one way each.
    switch (round % 6) {
      case 1:
        size = r.below(static_cast<uint32_t>(size));
        break;  // cut short
      case 2:
        // The damaged index lies in [4, size), after the first table word.
        bank[4 + r.below(static_cast<uint32_t>(size - 4))] ^= r.byte();
        break;  // damaged
      case 3:   // a table that points past the end
        // bank[0] / 4 is the tile count, so this picks a real table entry and aims it 0 to 8 bytes
        // past the end.
        put32(bank, 4 * r.below(bank[0] / 4), static_cast<uint32_t>(size + r.below(9)));
        break;
      case 4:  // streams of noise
        for (size_t i = bank[0]; i < bank.size(); ++i) bank[i] = r.byte();
        break;
      default:
        break;
    }
    const uint32_t room = pellix_tiles_room(bank.data(), size);
    // Offers exactly the room and one byte less; when room is 0, both offers are 0.
    for (const uint64_t offer : {uint64_t{room}, uint64_t{room} - (room > 0)}) {
      // One spare byte past room, so an oversize write stays in the buffer.
      std::vector<uint8_t> out(room + 1);
      const uint64_t length = pellix_convert_tiles(bank.data(), size, out.data(), offer);
      h.word(length);
      // After a failure the output is partial; only a whole bank is compared.
      if (length != 0) h.bytes(out.data(), length);
    }
  }
}

void hash_vag_decode(Hash &h) {
  Random r(6);
  for (int round = 0; round < 80; ++round) {
    // Zero to 59 whole blocks, with 0 to 15 stray bytes after them.
    const uint32_t blocks = r.below(60);
    std::vector<uint8_t> data(16 * blocks + r.below(16));
    for (size_t i = 0; i < data.size(); ++i) data[i] = r.byte();
    for (uint32_t b = 0; b < blocks; ++b) {
      // Mostly valid filters and an end flag now and then; the rest as noise left it.
      if (r.below(4) != 0) data[16 * b] = static_cast<uint8_t>(r.below(5) << 4 | r.below(16));
      // The low bit of each second byte is set one time in sixteen; its other bits are random.
      data[16 * b + 1] = static_cast<uint8_t>((r.byte() & 0xFE) | (r.below(16) == 0));
    }
    // Room for 28 samples per whole block plus one.
    std::vector<int32_t> out(28 * (data.size() / 16) + 1);
    const uint64_t count = pellix_vag_decode(data.data(), data.size(), out.data());
    h.word(count);
    // A count that fills or passes the buffer contributes only its word.
    h.samples(out.data(), count < out.size() ? count : 0);
  }
}

void hash_resample(Hash &h) {
  Random r(7);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Ratios cover ordinary rate changes, values near 1, subnormals, zero, negative, infinity and
  // NaN.
  const double ratios[] = {1.0,
                           0.5,
                           2.0,
                           22050.0 / 44100.0,
                           48000.0 / 44100.0,
                           1.0 / 3.0,
                           7.0 / 3.0,
                           0.9999999,
                           1e-3,
                           1e3,
                           DBL_MIN,
                           5e-324,
                           0.0,
                           -1.0,
                           inf,
                           nan,
                           1e-300};
  // Pairs of {phases, half taps}, including zero and negative values for each.
  const int32_t shapes[][2] = {{1, 1},    {0, 4},   {2, 2}, {3, 3},  {7, 8}, {32, 16},
                               {256, 16}, {256, 4}, {5, 0}, {5, -1}, {-1, 4}};
  int round = 0;
  for (const double ratio : ratios) {
    for (const auto &shape : shapes) {
      const int32_t phases = shape[0], half_taps = shape[1];
      // Non-positive phases or half taps are counted as 1 when sizing, so the table always holds
      // at least two entries; e.g. {5, -1} gets 5 * 2 * 1 = 10.
      const size_t rows = phases > 0 ? static_cast<size_t>(phases) : 1;
      std::vector<double> table(rows * 2 * static_cast<size_t>(half_taps > 0 ? half_taps : 1));
      for (double &t : table) t = r.unit();
      // Rounds 3 mod 7 put one NaN in the table, and rounds 5 mod 7 put one negative infinity.
      if (round % 7 == 3) table[r.below(static_cast<uint32_t>(table.size()))] = nan;
      if (round % 7 == 5) table[r.below(static_cast<uint32_t>(table.size()))] = -inf;
      if (round % 5 == 2)
        for (double &t : table) t *= 1e6;  // sums far beyond the 16-bit range
      // Every fourth round takes 0 to 3 source samples, and the others take 0 to 699.
      const int64_t source_count = round % 4 == 0 ? r.below(4) : r.below(700);
      const std::vector<int32_t> source =
          sound(r, static_cast<size_t>(source_count) + 1, round % 3 == 0 ? 2147483647 : 32767);
      // The 1e-300 ratio always gets two output samples; other ratios get 0 to 399.
      const uint64_t dest_count = ratio == 1e-300 ? 2 : r.below(400);
      // The extra slot keeps 0x5A5A5A5A unless the export writes past dest_count, and it is hashed
      // along with the rest.
      std::vector<int32_t> dest(dest_count + 1, 0x5A5A5A5A);
      h.word(pellix_resample(source.data(), source_count, ratio, table.data(), phases, half_taps,
                             dest.data(), dest_count));
      h.samples(dest.data(), dest.size());
      ++round;
    }
  }
}

void hash_scale(Hash &h) {
  Random r(8);
  const double inf = std::numeric_limits<double>::infinity();
  // Gains include both zeros, halves, values near 2^31 and 2^32, huge values, the infinities and
  // NaN.
  std::vector<double> gains = {
      0.0,    -0.0,    1.0,          -1.0,         0.5,
      -0.5,   1.5,     2.5,          3.0 / 7.0,    1e-300,
      5e-324, 65536.0, 2147483648.0, 4294967296.5, 8589934592.0,
      1e18,   1e300,   inf,          -inf,         std::numeric_limits<double>::quiet_NaN()};
  // Twenty random gains: a dyadic unit times 1 to 70000.
  for (int i = 0; i < 20; ++i) gains.push_back(r.unit() * static_cast<double>(1 + r.below(70000)));
  const int32_t edges[] = {INT32_MIN, INT32_MAX, 0, 1, -1, 2, -2, 3, -3, 0x40000000, -0x40000000};
  for (const double gain : gains) {
    // Counts around small powers of two, from empty up to 100.
    for (const uint64_t count : {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 33, 100}) {
      std::vector<int32_t> source = sound(r, count + 1, 2147483647);
      // Up to eleven edge values go to random positions, and later ones can overwrite earlier
      // ones.
      for (uint64_t i = 0; i < count && i < sizeof edges / sizeof edges[0]; ++i)
        source[r.below(static_cast<uint32_t>(count))] = edges[i];
      // The slot past count keeps 0x5A5A5A5A unless it is written.
      std::vector<int32_t> dest(count + 1, 0x5A5A5A5A);
      pellix_scale(source.data(), count, gain, dest.data());
      h.samples(dest.data(), dest.size());
      // Source and destination are the same buffer; the hash covers its spare element too.
      pellix_scale(source.data(), count, gain, source.data());  // in place
      h.samples(source.data(), source.size());
    }
  }
}

void hash_aica_encode(Hash &h) {
  Random r(9);
  for (int round = 0; round < 60; ++round) {
    // Rounds 0 to 3 take counts of 0 to 3 samples, and later rounds take up to 2999.
    const uint64_t count = round < 4 ? static_cast<uint64_t>(round) : r.below(3000);
    const std::vector<int32_t> samples = sound(r, count + 1, round % 5 == 0 ? 2147483647 : 32767);
    // (count + 1) / 2 bytes hold the codes; e.g. 3 samples take 2 bytes, and the 4 bytes after
    // them must keep 0x5A.
    std::vector<uint8_t> out((count + 1) / 2 + 4, 0x5A);  // the bytes past the stream stay
    pellix_aica_encode(samples.data(), count, out.data());
    h.bytes(out.data(), out.size());
  }
}

struct Export {
  const char *name;
  void (*run)(Hash &);
};

// The table's order is the order of the printed lines and of the comparison with the expected
// file.
const Export kExports[] = {
    {"pellix_version", hash_version},
    {"pellix_twiddle", [](Hash &h) { hash_twiddle(h, false); }},
    {"pellix_untwiddle", [](Hash &h) { hash_twiddle(h, true); }},
    {"pellix_lz_opt", hash_lz_opt},
    {"pellix_tiles_room", hash_tiles_room},
    {"pellix_convert_tiles", hash_convert_tiles},
    {"pellix_vag_decode", hash_vag_decode},
    {"pellix_resample", hash_resample},
    {"pellix_scale", hash_scale},
    {"pellix_aica_encode", hash_aica_encode},
};

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> lines;
  for (const Export &e : kExports) {
    Hash h;
    e.run(h);
    // Each line is the export's name, a space and its hash in hex.
    lines.push_back(std::string(e.name) + " " + h.hex());
  }
  if (argc < 2) {
    for (const std::string &line : lines) printf("%s\n", line.c_str());
    return 0;
  }
  std::ifstream file(argv[1]);
  std::vector<std::string> expected;
  for (std::string line; std::getline(file, line);) {
    // Drops a trailing carriage return, so an expected file with CRLF line ends still matches.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) expected.push_back(line);
  }
  // A missing, unreadable or blank file fails rather than passing with nothing compared.
  if (expected.empty()) {
    fprintf(stderr, "export_hashes: no lines in %s\n", argv[1]);
    return 1;
  }
  int status = 0;
  // Lines are compared by position up to the longer list, and a line missing on either side shows
  // as "(none)".
  for (size_t i = 0; i < lines.size() || i < expected.size(); ++i) {
    const std::string got = i < lines.size() ? lines[i] : "(none)";
    const std::string want = i < expected.size() ? expected[i] : "(none)";
    if (got != want) {
      printf("differs: %s, expected %s\n", got.c_str(), want.c_str());
      status = 1;
    }
  }
  if (status == 0) printf("ok: every export hashes as expected\n");
  return status;
}
