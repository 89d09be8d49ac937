// Plain models of the tile LZ format for tests and fuzz targets: the encoder's candidate loop
// written out directly (every candidate, in order, strict comparison) and a decoder for any
// decoded length. The library's encoder is optimised and must agree with this one byte for byte.
#ifndef PELLIX_TESTS_TILES_LZ_REFERENCE_H
#define PELLIX_TESTS_TILES_LZ_REFERENCE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pellix.h"

namespace lz_reference {

inline std::vector<uint8_t> encode(const uint8_t *src, size_t n) {
  std::vector<uint8_t> out;
  if (n == 0 || n > PELLIX_LZ_MAX_INPUT) return out;
  std::vector<int32_t> cost(n + 1, 0);
  std::vector<char> kind(n);
  std::vector<uint8_t> length(n), distance(n);
  for (size_t p = n; p-- > 0;) {
    int32_t best = cost[p + 1] + 9;
    char k = 'L';
    uint8_t len = 0, dist = 0;
    size_t run = 0;
    while (run < 16 && p + run < n && src[p + run] == src[p]) ++run;
    for (size_t c = 1; c <= run; ++c) {
      if (cost[p + c] + 17 < best) {
        best = cost[p + c] + 17;
        k = 'R';
        len = static_cast<uint8_t>(c);
        dist = 0;
      }
    }
    if (p >= 1) {
      for (size_t d = 1; d <= (p < 15 ? p : 15); ++d) {
        for (size_t l = 1; l <= 15 && p + l <= n && src[p + l - 1] == src[p + l - 1 - d]; ++l) {
          if (cost[p + l] + 9 < best) {
            best = cost[p + l] + 9;
            k = 'C';
            len = static_cast<uint8_t>(l);
            dist = static_cast<uint8_t>(d);
          }
        }
      }
    }
    cost[p] = best;
    kind[p] = k;
    length[p] = len;
    distance[p] = dist;
  }
  size_t p = 0;
  while (p < n) {
    const size_t flag_at = out.size();
    out.push_back(0);
    for (int j = 0; j < 8 && p < n; ++j) {
      if (kind[p] == 'L') {
        out.push_back(src[p]);
        p += 1;
      } else if (kind[p] == 'R') {
        out[flag_at] |= static_cast<uint8_t>(1 << j);
        out.push_back(static_cast<uint8_t>(length[p] - 1));
        out.push_back(src[p]);
        p += length[p];
      } else {
        out[flag_at] |= static_cast<uint8_t>(1 << j);
        out.push_back(static_cast<uint8_t>(distance[p] * 16 + length[p]));
        p += length[p];
      }
    }
  }
  return out;
}

// Decodes tokens until at least `n` bytes are out; the last token may carry past n, and callers
// that need an exact end compare out->size() with n. False when the stream ends early or a copy
// reaches before the first byte. `consumed` receives the number of stream bytes read.
inline bool decode(const uint8_t *in, size_t size, size_t n, std::vector<uint8_t> *out,
                   size_t *consumed = nullptr) {
  out->clear();
  size_t i = 0;
  unsigned flags = 0, left = 0;
  while (out->size() < n) {
    if (left == 0) {
      if (i >= size) return false;
      flags = in[i++];
      left = 8;
    }
    if (i >= size) return false;
    const uint8_t t = in[i++];
    if (!(flags & 1)) {
      out->push_back(t);
    } else if (t < 0x10) {
      if (i >= size) return false;
      out->insert(out->end(), t + 1u, in[i++]);
    } else {
      const size_t d = t >> 4;
      if (out->size() < d) return false;
      for (unsigned k = 0; k < (t & 15u); ++k) out->push_back((*out)[out->size() - d]);
    }
    flags >>= 1;
    --left;
  }
  if (consumed) *consumed = i;
  return true;
}

}  // namespace lz_reference

#endif
