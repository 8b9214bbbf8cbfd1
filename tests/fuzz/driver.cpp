// driver.cpp - runs a fuzz target without libFuzzer (a plain build with any
// compiler): every seed file given, then -runs=N inputs made from the seeds
// by random mutations, repeatable from -seed=S. A failing input is written
// to crash-input in the current directory before the target aborts.
//
//   fuzz_config [-runs=N] [-seed=S] SEED_FILE_OR_DIR...
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz.h"

namespace {

std::string current;  // the input being run, for the crash report

void run(const std::string& input) {
  current = input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

void save_crash() {
  std::ofstream("crash-input", std::ios::binary) << current;
  std::fputs("the failing input is in crash-input\n", stderr);
}

std::string read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One random change: flip, replace, insert, delete, repeat a piece, or
// splice in a piece of another seed.
std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937& rng) {
  auto pick = [&rng](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  static const char interesting[] = {'\0', '\r', '\n', '\x1a', '\x1b', '\xff', ' ', '-', '9', '=', '/', '@'};
  int changes = 1 + static_cast<int>(pick(4));
  for (int c = 0; c < changes; ++c) {
    switch (pick(7)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = interesting[pick(sizeof interesting)];
        break;
      case 2:
        s.insert(pick(s.size() + 1), std::string(1 + pick(8), static_cast<char>(pick(256))));
        break;
      case 3:
        if (!s.empty()) {
          std::size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<std::size_t>(s.size() - at, 64)));
        }
        break;
      case 4:
        if (!s.empty()) {
          std::size_t at = pick(s.size());
          std::string piece = s.substr(at, 1 + pick(64));
          s.insert(pick(s.size() + 1), piece);
        }
        break;
      case 5: {
        const std::string& other = seeds[pick(seeds.size())];
        if (!other.empty()) {
          std::size_t at = pick(other.size());
          s.insert(pick(s.size() + 1), other.substr(at, 1 + pick(128)));
        }
        break;
      }
      default:
        if (!s.empty()) s.resize(pick(s.size() + 1));
        break;
    }
  }
  if (s.size() > 70000) s.resize(70000);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 2000;
  unsigned seed = 1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::atol(arg.c_str() + 6);
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = static_cast<unsigned>(std::atol(arg.c_str() + 6));
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg))
        if (e.is_regular_file()) seeds.push_back(read_whole(e.path()));
    } else {
      seeds.push_back(read_whole(arg));
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  std::signal(SIGABRT, [](int) {
    save_crash();
    std::_Exit(1);
  });
  for (const std::string& s : seeds) run(s);
  std::mt19937 rng(seed);
  for (long r = 0; r < runs; ++r) {
    std::string base = seeds[std::uniform_int_distribution<std::size_t>(0, seeds.size() - 1)(rng)];
    run(mutate(base, seeds, rng));
  }
  std::printf("%zu seeds and %ld mutated inputs ran clean\n", seeds.size(), runs);
  return 0;
}
