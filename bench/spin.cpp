// A fixed amount of arithmetic that touches no memory: the whole-run benchmark runs k copies of it
// at once, each on a CPU of its own, to tell how fast k busy CPUs of this machine are beside one
// busy CPU when no cache, memory or kernel is shared (a VM's host, a laptop's clock boost).
//
//   spin [ROUNDS]      (default 100,000,000: about a tenth of a second)
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const std::uint64_t rounds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000'000;
  std::uint64_t x = 1;
  // Each step needs the one before, so the loop is as slow as its multiply and add on any CPU.
  for (std::uint64_t i = 0; i < rounds; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  std::printf("%llu\n", static_cast<unsigned long long>(x >> 63));
  return 0;
}
