#!/bin/sh
# Builds the fuzz target with clang, libFuzzer and the sanitizers, seeds its
# corpus (with the inputs of fuzz/regressions, each once a failure), and
# fuzzes for SECONDS (default 60), writing what it finds under the build
# folder, never the source tree. Fails on a crash, a sanitizer report, a
# leak, a run that does not end within 10 seconds, or a single allocation of
# over 256 MB (no input of at most 128 KB, whose output is held to 64 MiB,
# needs one: a larger one trusts a length read from a file).
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GRAFTDOC_FUZZ_BUILD:-$root/build-fuzz}
CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DGRAFTDOC_FUZZ=ON -DGRAFTDOC_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j >/dev/null
mkdir -p "$build/corpus"
"$build/make_fuzz_seeds" "$build/corpus" "$root"
cp "$root"/fuzz/regressions/*.bin "$build/corpus/"
mkdir -p "$build/artifacts"
shift $(( $# > 0 ? 1 : 0 ))
"$build/graftdoc_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -max_len=131072 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" "$build/corpus"
