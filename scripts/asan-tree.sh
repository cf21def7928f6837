# Sourced by the sanitizer and fuzz scripts: configures build-asan, the one clang tree that
# builds both the AddressSanitizer + UndefinedBehaviorSanitizer tests and the libFuzzer
# targets, so that they share their objects. Light optimisation and line tables only: quicker
# to build, still readable reports.
source scripts/compiler-cache.sh
sanitizer_tree_options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
                        -DBRELLOW_BUILD_BENCHMARKS=OFF "${launcher[@]}")

configure_asan_tree() {
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-asan "${sanitizer_tree_options[@]}" \
    -DBRELLOW_SANITIZE=ON -DBRELLOW_BUILD_FUZZERS=ON >/dev/null
}
