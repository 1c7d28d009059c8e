// Arithmetic that touches no memory: the whole-run benchmark keeps CPUs busy with it, as another
// process on a shared machine would.
//
//   spin [ROUNDS]      (default 100,000,000: about a tenth of a second; 0: until killed)
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const std::uint64_t rounds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000'000;
  std::uint64_t x = 1;
  // Each step needs the one before, so the loop is as slow as its multiply and add on any CPU.
  // The empty asm keeps a loop without end from being one the compiler may assume ends.
  for (std::uint64_t i = 0; rounds == 0 || i < rounds; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    asm volatile("" : "+r"(x));
  }
  std::printf("%llu\n", static_cast<unsigned long long>(x >> 63));
  return 0;
}
