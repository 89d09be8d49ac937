// pellix from C#: the library's functions as pellix.h declares them (Pellix.Native), and
// thin safe wrappers (Pellix.Twiddle, Pellix.LzOpt, ...) that size every output by the header's
// rules and check every argument before the call, throwing ArgumentException (or
// ArgumentNullException) with the header's reason for input the library would refuse.
//
// One file: add it to a project. It targets .NET Framework 4.0 and newer, Mono, and .NET Core
// 2.0 / .NET 5 and newer, in a 64-bit process (the library is 64-bit: on .NET Framework build
// for x64, or AnyCPU without "Prefer 32-bit"), on Windows x86-64 and Linux x86-64 or arm64. It
// uses C# 5 and DllImport only: no unsafe code, no newer API.
//
// Finding the library: it ships as libpellix.so.1 (its SONAME) on Linux and as pellix.dll on
// Windows, and Native calls it under that name on each: the same name the loader, Python and
// the NuGet package use, with no copy under another name. Mono and .NET alike look for it first
// in the folder of the assembly that holds this code (and, under .NET, in the folders its
// packages name, such as runtimes/linux-x64/native/), then by the system's search
// (LD_LIBRARY_PATH and the system's folders on Linux). So copy the file beside the program:
// `cp -L lib/libpellix.so.1 app/` from the Linux archive, bin/pellix.dll from the Windows one.
//
// Arrays are passed pinned, not copied. The wrappers return new arrays; call Pellix.Native
// directly to work in buffers of your own, keeping to the sizes pellix.h states.
using System;
using System.Runtime.InteropServices;

namespace PellixBindings {

  public static class Pellix {
    // The header's constants.
    public const int TileBytes = 128;    // a PackedTile or TwiddledTile
    public const int LzMaxInput = 4096;  // PELLIX_LZ_MAX_INPUT
    public const uint TileRoom = 149;    // PELLIX_TILE_ROOM: output room a bank asks for each tile
    public const uint MostTiles = 28825283;  // PELLIX_MOST_TILES
    public const int VagBlockBytes = 16;
    public const int VagBlockSamples = 28;

    // PELLIX_LZ_BOUND(n): the room pellix_lz_opt needs for n input bytes, n + ceil(n / 8).
    public static long LzBound(long n) {
      return n + (n + 7) / 8;
    }

    // The exports exactly as pellix.h declares them: 64-bit counts are ulong (long for the
    // source count of pellix_resample), 32-bit values int or uint. They check nothing: the caller
    // keeps to the header's sizes. Each calls the library under the file name it ships as on the
    // running system (see the top of this file).
    public static class Native {
      static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

      public static int pellix_version() {
        return OnWindows ? WindowsLibrary.pellix_version() : UnixLibrary.pellix_version();
      }

      public static IntPtr pellix_twiddle(byte[] packed, byte[] twiddled) {
        return OnWindows ? WindowsLibrary.pellix_twiddle(packed, twiddled)
                         : UnixLibrary.pellix_twiddle(packed, twiddled);
      }

      public static IntPtr pellix_untwiddle(byte[] twiddled, byte[] packed) {
        return OnWindows ? WindowsLibrary.pellix_untwiddle(twiddled, packed)
                         : UnixLibrary.pellix_untwiddle(twiddled, packed);
      }

      public static ulong pellix_lz_opt(byte[] src, ulong n, byte[] dst) {
        return OnWindows ? WindowsLibrary.pellix_lz_opt(src, n, dst)
                         : UnixLibrary.pellix_lz_opt(src, n, dst);
      }

      public static uint pellix_tiles_room(byte[] bank, ulong size) {
        return OnWindows ? WindowsLibrary.pellix_tiles_room(bank, size)
                         : UnixLibrary.pellix_tiles_room(bank, size);
      }

      public static ulong pellix_convert_tiles(byte[] bank, ulong size, byte[] output, ulong room) {
        return OnWindows ? WindowsLibrary.pellix_convert_tiles(bank, size, output, room)
                         : UnixLibrary.pellix_convert_tiles(bank, size, output, room);
      }

      public static ulong pellix_vag_decode(byte[] data, ulong length, int[] output) {
        return OnWindows ? WindowsLibrary.pellix_vag_decode(data, length, output)
                         : UnixLibrary.pellix_vag_decode(data, length, output);
      }

      public static ulong pellix_resample(int[] source, long sourceCount, double ratio,
                                          double[] table, int phases, int halfTaps, int[] dest,
                                          ulong destCount) {
        return OnWindows ? WindowsLibrary.pellix_resample(source, sourceCount, ratio, table, phases,
                                                          halfTaps, dest, destCount)
                         : UnixLibrary.pellix_resample(source, sourceCount, ratio, table, phases,
                                                       halfTaps, dest, destCount);
      }

      public static void pellix_scale(int[] source, ulong count, double gain, int[] dest) {
        if (OnWindows)
          WindowsLibrary.pellix_scale(source, count, gain, dest);
        else
          UnixLibrary.pellix_scale(source, count, gain, dest);
      }

      public static void pellix_aica_encode(int[] samples, ulong count, byte[] output) {
        if (OnWindows)
          WindowsLibrary.pellix_aica_encode(samples, count, output);
        else
          UnixLibrary.pellix_aica_encode(samples, count, output);
      }
    }

    // The library under its SONAME, the name it ships as on Linux.
    static class UnixLibrary {
      const string Library = "libpellix.so.1";

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern int pellix_version();

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern IntPtr pellix_twiddle(byte[] packed, [Out] byte[] twiddled);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern IntPtr pellix_untwiddle(byte[] twiddled, [Out] byte[] packed);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_lz_opt(byte[] src, ulong n, [Out] byte[] dst);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern uint pellix_tiles_room(byte[] bank, ulong size);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_convert_tiles(byte[] bank, ulong size,
                                                        [Out] byte[] output, ulong room);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_vag_decode(byte[] data, ulong length, [Out] int[] output);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_resample(int[] source, long sourceCount, double ratio,
                                                   double[] table, int phases, int halfTaps,
                                                   [Out] int[] dest, ulong destCount);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern void pellix_scale(int[] source, ulong count, double gain,
                                               [Out] int[] dest);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern void pellix_aica_encode(int[] samples, ulong count,
                                                     [Out] byte[] output);
    }

    // The library as it ships on Windows.
    static class WindowsLibrary {
      const string Library = "pellix.dll";

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern int pellix_version();

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern IntPtr pellix_twiddle(byte[] packed, [Out] byte[] twiddled);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern IntPtr pellix_untwiddle(byte[] twiddled, [Out] byte[] packed);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_lz_opt(byte[] src, ulong n, [Out] byte[] dst);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern uint pellix_tiles_room(byte[] bank, ulong size);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_convert_tiles(byte[] bank, ulong size,
                                                        [Out] byte[] output, ulong room);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_vag_decode(byte[] data, ulong length, [Out] int[] output);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern ulong pellix_resample(int[] source, long sourceCount, double ratio,
                                                   double[] table, int phases, int halfTaps,
                                                   [Out] int[] dest, ulong destCount);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern void pellix_scale(int[] source, ulong count, double gain,
                                               [Out] int[] dest);

      [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
      internal static extern void pellix_aica_encode(int[] samples, ulong count,
                                                     [Out] byte[] output);
    }

    // pellix_version: the interface's version number, always 1.
    public static int Version() {
      return Native.pellix_version();
    }

    // pellix_twiddle: a PackedTile (128 bytes) into a new TwiddledTile.
    public static byte[] Twiddle(byte[] packed) {
      RequireTile(packed, "packed");
      byte[] twiddled = new byte[TileBytes];
      Native.pellix_twiddle(packed, twiddled);
      return twiddled;
    }

    // pellix_untwiddle: a TwiddledTile (128 bytes) into a new PackedTile.
    public static byte[] Untwiddle(byte[] twiddled) {
      RequireTile(twiddled, "twiddled");
      byte[] packed = new byte[TileBytes];
      Native.pellix_untwiddle(twiddled, packed);
      return packed;
    }

    // pellix_lz_opt: 1 to 4096 bytes into a TileLzStream.
    public static byte[] LzOpt(byte[] data) {
      Require(data, "data");
      if (data.Length == 0 || data.Length > LzMaxInput)
        throw new ArgumentException(
            string.Format(
                "pellix_lz_opt refuses {0} bytes: n is 0 or above PELLIX_LZ_MAX_INPUT (4096)",
                data.Length),
            "data");
      byte[] stream = new byte[LzBound(data.Length)];
      ulong length = Native.pellix_lz_opt(data, (ulong)data.Length, stream);
      Array.Resize(ref stream, (int)length);
      return stream;
    }

    // pellix_tiles_room: the output room that converting this TileBank asks for.
    public static uint TilesRoom(byte[] bank) {
      return Room(bank, "pellix_tiles_room");
    }

    // pellix_convert_tiles: a TileBank of row-order tiles into one of twiddled tiles, in room
    // sized by pellix_tiles_room.
    public static byte[] ConvertTiles(byte[] bank) {
      uint room = Room(bank, "pellix_convert_tiles");
      byte[] output = new byte[room];
      ulong length = Native.pellix_convert_tiles(bank, (ulong)bank.Length, output, room);
      if (length == 0)
        throw new ArgumentException(
            "pellix_convert_tiles refuses this bank: a tile stream that does not decode", "bank");
      Array.Resize(ref output, (int)length);
      return output;
    }

    // pellix_vag_decode: VAG blocks (16 bytes each, no file header) into samples, up to and
    // including the block with the end flag (28 samples a block).
    public static int[] VagDecode(byte[] data) {
      Require(data, "data");
      if (data.Length < VagBlockBytes)
        throw new ArgumentException(
            string.Format("pellix_vag_decode refuses {0} bytes: length below 16 (one block)",
                          data.Length),
            "data");
      int[] samples = new int[VagBlockSamples * (data.Length / VagBlockBytes)];
      ulong count = Native.pellix_vag_decode(data, (ulong)data.Length, samples);
      Array.Resize(ref samples, (int)count);
      return samples;
    }

    // pellix_resample: `count` samples from `source` at `ratio` (output rate / source rate)
    // through a table of max(phases, 1) rows of 2 * halfTaps doubles.
    public static int[] Resample(int[] source, double ratio, double[] table, int phases,
                                 int halfTaps, int count) {
      Require(source, "source");
      Require(table, "table");
      string reason = null;
      if (halfTaps <= 0)
        reason = "half_taps of 0 or below";
      else if (!(ratio > 0 && !double.IsInfinity(ratio)))  // NaN fails the first test
        reason = "a ratio that is not positive and finite";
      else if (phases < 0)
        reason = "a negative phase count";
      else if (count < 0)
        reason = "a negative count";
      else if (count > 0 && (count - 1) / ratio >= 9223372036854775808.0)
        reason = "a last position (count - 1) / ratio at or beyond 2^63";
      if (reason != null)
        throw new ArgumentException("pellix_resample refuses these arguments: " + reason);
      long needed = (long)Math.Max(phases, 1) * 2 * halfTaps;
      if (table.LongLength < needed)
        throw new ArgumentException(
            string.Format("table holds {0} doubles; {1} phases of {2} taps need {3}",
                          table.LongLength, Math.Max(phases, 1), 2L * halfTaps, needed),
            "table");
      int[] dest = new int[count];
      Native.pellix_resample(source, source.LongLength, ratio, table, phases, halfTaps, dest,
                             (ulong)count);
      return dest;
    }

    // pellix_scale: the samples times `gain`, rounded half to even.
    public static int[] Scale(int[] samples, double gain) {
      Require(samples, "samples");
      int[] dest = new int[samples.Length];
      Native.pellix_scale(samples, (ulong)samples.LongLength, gain, dest);
      return dest;
    }

    // pellix_aica_encode: the samples as one AICA ADPCM stream of (count + 1) / 2 bytes.
    public static byte[] AicaEncode(int[] samples) {
      Require(samples, "samples");
      byte[] codes = new byte[(samples.LongLength + 1) / 2];
      Native.pellix_aica_encode(samples, (ulong)samples.LongLength, codes);
      return codes;
    }

    static void Require(Array array, string name) {
      if (array == null)
        throw new ArgumentNullException(name);
    }

    static void RequireTile(byte[] tile, string name) {
      Require(tile, name);
      if (tile.Length != TileBytes)
        throw new ArgumentException(
            string.Format("{0} must be one tile of 128 bytes, not {1}", name, tile.Length), name);
    }

    // The header's reason why a TileBank is refused on its first 4 bytes alone, or null.
    static string BankRefusal(byte[] bank) {
      if (bank.Length < 4)
        return "size below 4 (a bank starts with a 4-byte offset)";
      uint tiles = (bank[0] | (uint)bank[1] << 8 | (uint)bank[2] << 16 | (uint)bank[3] << 24) / 4;
      if (tiles == 0)
        return "no tiles (the first offset is below 4)";
      if (tiles > MostTiles)
        return "more than PELLIX_MOST_TILES (28,825,283) tiles";
      if (4L * tiles > bank.LongLength)
        return string.Format(
            "a table longer than size ({0} offsets need {1} bytes, the bank holds {2})", tiles,
            4L * tiles, bank.LongLength);
      return null;
    }

    static uint Room(byte[] bank, string export) {
      Require(bank, "bank");
      string reason = BankRefusal(bank);
      if (reason != null)
        throw new ArgumentException(export + " refuses this bank: " + reason, "bank");
      uint room = Native.pellix_tiles_room(bank, (ulong)bank.LongLength);
      if (room == 0)
        throw new ArgumentException(export + " refuses this bank: pellix_tiles_room gives 0",
                                    "bank");
      return room;
    }
  }

}  // namespace PellixBindings
