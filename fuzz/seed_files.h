// The command line and file writing that every seed generator shares.
#ifndef ZAN_FUZZ_SEED_FILES_H
#define ZAN_FUZZ_SEED_FILES_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zan_fuzz {

using SeedFile = std::pair<std::string, std::vector<std::uint8_t>>;  // file name, contents

// Usage: TOOL OUTPUT_DIR. Writes each file into the directory and answers the
// exit status.
inline int WriteSeedFiles(const char* tool, int argc, char** argv, const std::vector<SeedFile>& files) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", tool, dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path file = dir / name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok) {
      ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) {
      std::fprintf(stderr, "%s: cannot write %s\n", tool, file.c_str());
      return 1;
    }
  }
  std::printf("%s: %zu files in %s\n", tool, files.size(), dir.c_str());
  return 0;
}

}  // namespace zan_fuzz

#endif  // ZAN_FUZZ_SEED_FILES_H
