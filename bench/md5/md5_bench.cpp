// The system's MD5 against OpenSSL's EVP MD5 on short and long inputs.
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include "bench/support/ratio_reporter.h"

#include "core_engine/misc/codecs/md5.h"

namespace {
// Hashes the same pseudo-random bytes with the MD5 class and with OpenSSL's EVP interface at 64
// bytes, 4 KiB and 16 MiB, then pairs the two timings as a ratio. The fixed seed gives both sides
// identical input for a given size, and that input is built before the timed loop.
std::string make_input(size_t n) {
  std::mt19937 rng(5);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}
}  // namespace

static void BM_MD5_Ours(benchmark::State& state) {
  const std::string input = make_input(static_cast<size_t>(state.range(0)));
  MD5 md5;
  for (auto _ : state) benchmark::DoNotOptimize(md5.crypt(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

static void BM_MD5_OpenSslEvp(benchmark::State& state) {
  const std::string input = make_input(static_cast<size_t>(state.range(0)));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n;
  for (auto _ : state) {
    // A finished context must be initialised again before it takes new data, so this call is timed
    // with every hash, while the context itself is allocated once outside the loop.
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, input.data(), input.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_MD5_Ours)->Arg(64)->Arg(4096)->Arg(16 << 20);
BENCHMARK(BM_MD5_OpenSslEvp)->Arg(64)->Arg(4096)->Arg(16 << 20);

ORV_BENCH_RATIO("BM_MD5_Ours", "BM_MD5_OpenSslEvp", RatioReporter::TIME, 0);
