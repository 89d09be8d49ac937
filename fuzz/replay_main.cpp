// Runs a fuzz target's LLVMFuzzerTestOneInput on the files named on the command line and on every
// file of the folders named there, in name order, so that a corpus replays as an ordinary test in
// builds without libFuzzer (g++, the portable build, Windows under wine). A target reports a
// fault by aborting; the driver exits 0 once every input has run, 1 when an input cannot be read.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool replay(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  // Exactly as large as the input, so that sanitizers catch a read past its end.
  std::vector<uint8_t> input(file ? static_cast<size_t>(file.tellg()) : 0);
  file.seekg(0);
  if (!file || !file.read(reinterpret_cast<char *>(input.data()), input.size())) {
    fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto &entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(path);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto &path : inputs)
    if (!replay(path)) return 1;
  printf("replayed %zu inputs\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
