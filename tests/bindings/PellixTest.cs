// bindings/Pellix.cs: every export once on the header's examples, compared with what the library
// gives when called from C (the binding_reference program's lines), and a refused input per
// export, each of which must be refused by the binding before the library is reached.
//
// Usage: PellixTest.exe REFERENCE     compare with the program REFERENCE, then the refusals
//        PellixTest.exe --no-library  the refusals alone, in a process that cannot load pellix,
//                                     so that any call that reached it would fail otherwise
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Text;
using PellixBindings;

static class PellixTest {
  static int failures = 0;

  static void Fail(string what) {
    Console.WriteLine("FAIL: " + what);
    failures++;
  }

  static string Hex(byte[] bytes) {
    var text = new StringBuilder();
    foreach (byte b in bytes) text.Append(b.ToString("x2"));
    return text.ToString();
  }

  static string Numbers(int[] samples) {
    return string.Concat(samples.Select(s => " " + s));
  }

  static byte[] FromHex(string hex) {
    hex = hex.Replace(" ", "");
    var bytes = new byte[hex.Length / 2];
    for (int i = 0; i < bytes.Length; i++) bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
    return bytes;
  }

  // The cases of binding_reference.c, built the same way.
  static readonly byte[] Bank = FromHex("08000000 1a000000 0010325476 98badcfe ff8f8f8f8f8f8f8f8f" +
                                        "ff 0f00 0f00 0f00 0f00 0f00 0f00 0f00 0f00");

  static List<string> ReferenceLines() {
    var packed = new byte[128];
    var twiddled = new byte[128];
    for (int i = 0; i < 128; i++) {
      packed[i] = (byte)((2 * (i % 8)) | (2 * (i % 8) + 1) << 4);
      twiddled[i] = (byte)i;
    }
    var lzInput = new byte[300];
    for (int i = 0; i < 300; i++)
      lzInput[i] = (byte)(i < 100 ? i % 13 : i < 200 ? 0x5A : (i * 37) & 0xFF);
    var vag = new byte[53];
    for (int i = 0; i < 53; i++) vag[i] = (byte)(17 * i + 3);
    vag[0] = 0x12;
    vag[1] = 0x00;
    vag[16] = 0x4c;
    vag[17] = 0x01;
    vag[32] = 0x00;
    vag[33] = 0x00;
    return new List<string> {
      "pellix_version " + Pellix.Version(),
      "pellix_twiddle " + Hex(Pellix.Twiddle(packed)),
      "pellix_untwiddle " + Hex(Pellix.Untwiddle(twiddled)),
      "pellix_lz_opt " + Hex(Pellix.LzOpt(lzInput)),
      "pellix_tiles_room " + Pellix.TilesRoom(Bank),
      "pellix_convert_tiles " + Hex(Pellix.ConvertTiles(Bank)),
      "pellix_vag_decode" + Numbers(Pellix.VagDecode(vag)),
      "pellix_resample" + Numbers(Pellix.Resample(new[] { 1000, 2000, 3000, 4000 }, 2.0,
                                                  new[] { 1.0, 0.0, 0.5, 0.5 }, 2, 1, 8)),
      "pellix_scale" + Numbers(Pellix.Scale(new[] { 1, 3, 5, 7, -1, -3, -5 }, 0.5)),
      "pellix_aica_encode " + Hex(Pellix.AicaEncode(new[] { 0, 1000, 2000, 3000, 4000, 5000 })),
    };
  }

  static void CompareWithC(string reference) {
    var start =
        new ProcessStartInfo(reference) { UseShellExecute = false, RedirectStandardOutput = true };
    string output;
    using (var process = Process.Start(start)) {
      output = process.StandardOutput.ReadToEnd();
      process.WaitForExit();
      if (process.ExitCode != 0)
        Fail(reference + " ended with status " + process.ExitCode);
    }
    string[] expected = output.Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries);
    List<string> lines = ReferenceLines();
    if (expected.Length != lines.Count)
      Fail("the reference printed " + expected.Length + " lines");
    for (int i = 0; i < Math.Min(expected.Length, lines.Count); i++)
      if (lines[i] != expected[i])
        Fail("binding: " + lines[i] + "\n      C: " + expected[i]);
  }

  // Calls the binding refuses, each export at least once: the call and a part of the reason.
  static readonly KeyValuePair<Action, string>[] Refused = {
    Case(() => Pellix.Twiddle(new byte[127]), "one tile of 128 bytes, not 127"),
    Case(() => Pellix.Untwiddle(null), "twiddled"),
    Case(() => Pellix.LzOpt(new byte[0]), "n is 0 or above PELLIX_LZ_MAX_INPUT"),
    Case(() => Pellix.LzOpt(new byte[4097]), "refuses 4097 bytes"),
    Case(() => Pellix.TilesRoom(new byte[] { 8, 0, 0 }), "size below 4"),
    Case(() => Pellix.TilesRoom(new byte[] { 3, 0, 0, 0 }), "no tiles"),
    // The bank of four bytes whose first offset claims 29 million tiles of table.
    Case(() => Pellix.ConvertTiles(new byte[] { 0x0c, 0x5b, 0xdf, 0x06 }),
         "a table longer than size"),
    Case(() => Pellix.ConvertTiles(new byte[] { 0xfc, 0xff, 0xff, 0xff }),
         "more than PELLIX_MOST_TILES"),
    Case(() => Pellix.VagDecode(new byte[15]), "length below 16"),
    Case(() => Pellix.Resample(new[] { 1 }, 1.0, new[] { 1.0, 0.0 }, 1, 0, 4),
         "half_taps of 0 or below"),
    Case(() => Pellix.Resample(new[] { 1 }, double.NaN, new[] { 1.0, 0.0 }, 1, 1, 4),
         "not positive and finite"),
    Case(() => Pellix.Resample(new[] { 1 }, 1e-300, new[] { 1.0, 0.0 }, 1, 1, 4),
         "at or beyond 2^63"),
    Case(() => Pellix.Resample(new[] { 1 }, 1.0, new[] { 1.0, 0.0 }, 2, 1, 4), "need 4"),
    Case(() => Pellix.Scale(null, 2.0), "samples"),
    Case(() => Pellix.AicaEncode(null), "samples"),
  };

  static KeyValuePair<Action, string> Case(Action call, string reason) {
    return new KeyValuePair<Action, string>(call, reason);
  }

  static void CheckRefusals() {
    foreach (var refused in Refused) {
      try {
        refused.Key();
        Fail("no exception; expected one with \"" + refused.Value + "\"");
      } catch (ArgumentException e) {
        if (!e.Message.Contains(refused.Value))
          Fail("\"" + e.Message + "\" does not say \"" + refused.Value + "\"");
      } catch (Exception e) {
        Fail(e.GetType().Name + " instead of ArgumentException with \"" + refused.Value + "\"");
      }
    }
  }

  static int Main(string[] args) {
    if (args.Length != 1) {
      Console.Error.WriteLine("usage: PellixTest.exe REFERENCE | --no-library");
      return 2;
    }
    if (args[0] == "--no-library") {
      // The library must really be out of reach, or this would prove nothing.
      try {
        Pellix.Version();
        Fail("pellix was loaded; this run needs a process that cannot load it");
      } catch (DllNotFoundException) {
      }
    } else {
      CompareWithC(args[0]);
      try {
        Pellix.ConvertTiles(
            FromHex("08000000 1a000000 0010325476 98badcfe ff8f8f8f8f8f8f8f8f ff 0f00 0f00"));
        Fail("a bank whose second stream is cut was converted");
      } catch (ArgumentException e) {
        if (!e.Message.Contains("a tile stream that does not decode"))
          Fail(e.Message);
      }
    }
    CheckRefusals();
    Console.WriteLine(failures == 0 ? "ok" : failures + " failures");
    return failures == 0 ? 0 : 1;
  }
}
