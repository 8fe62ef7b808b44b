#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ as libFuzzer programs with clang 14 and the
# address and undefined-behaviour sanitizers, in ./build-fuzz (apart from the
# normal build), and runs one of them.
#
#   scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTION...]  build TARGET, run it SECONDS (600)
#   scripts/fuzz.sh --build [TARGET...]                     build only (every target when none is named)
#   scripts/fuzz.sh --list                                  the targets
#
# A run starts from the seed corpus fuzz/corpus/TARGET and keeps the inputs
# it finds new in build-fuzz/corpus/TARGET; an input that fails is written
# to build-fuzz/findings/TARGET/; fuzz/TARGET.dict, when there is one, gives
# the fuzzer the words of the format. Once mended, put the input in
# fuzz/corpus/TARGET: the normal test build replays that corpus as a test.
# FUZZ_CPU=N pins the run to core N; FUZZ_JOBS sets the build's parallelism
# (4). clang-14 and libfuzzer-14-dev are installed with apt-get if missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build-fuzz
targets=(document http_request mcp_dispatch irc_line websocket_frame youtube_page rtmp_chunks amf0 screen_share)

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[[ $# -ge 1 ]] || usage

if [[ $1 == --list ]]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

known() {
  local t
  for t in "${targets[@]}"; do [[ $t == "$1" ]] && return 0; done
  echo "Olvo: no fuzz target '$1' (scripts/fuzz.sh --list)" >&2
  exit 2
}

install_toolchain() {
  local missing=()
  command -v clang++-14 >/dev/null 2>&1 || missing+=(clang-14)
  [[ $(dpkg-query -W -f='${Status}' libfuzzer-14-dev 2>/dev/null || true) == "install ok installed" ]] ||
    missing+=(libfuzzer-14-dev)
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Olvo: installing ${missing[*]}"
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -q
  $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
}

configure() {
  # Without the indirect-call check of the undefined-behaviour sanitizer:
  # clang 14 cannot compile it together with the coverage of the fuzzer in
  # some coroutines ("Cannot represent a difference across sections").
  local sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function"
  sanitizers+=" -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # Optimised a little, with debug information and with assertions on.
  cmake -S . -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
    -DOLVO_FUZZ=ON -DOLVO_BUILD_TESTS=OFF -DOLVO_BUILD_BENCH=OFF >/dev/null
}

build_targets() {
  local names=() t
  for t in "$@"; do names+=("olvo-fuzz-$t"); done
  cmake --build "$build" --parallel "${FUZZ_JOBS:-4}" --target "${names[@]}"
}

install_toolchain
if [[ $1 == --build ]]; then
  shift
  names=("$@")
  [[ ${#names[@]} -gt 0 ]] || names=("${targets[@]}")
  for t in "${names[@]}"; do known "$t"; done
  configure
  build_targets "${names[@]}"
  exit 0
fi

target=$1
known "$target"
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
configure
build_targets "$target"

mkdir -p "$build/corpus/$target" "$build/findings/$target"
pin=()
[[ -n ${FUZZ_CPU:-} ]] && pin=(taskset -c "$FUZZ_CPU")
dict=()
[[ -f fuzz/$target.dict ]] && dict=(-dict="fuzz/$target.dict")
# The dispatcher's target runs the studio model, whose preview and frames
# are drawn by Mesa's software renderer: its compiled code allocates where
# the leak checker cannot see who holds the memory, so leaks are looked for
# in the other targets only.
leaks=1
[[ $target == mcp_dispatch ]] && leaks=0
# The readers of a server's bytes must stay linear: an input that takes them
# more than a few seconds is a finding.
timeout=()
[[ $target == rtmp_chunks || $target == amf0 ]] && timeout=(-timeout=10)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=$leaks:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
exec "${pin[@]}" "$build/fuzz/olvo-fuzz-$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/findings/$target/" "${dict[@]}" "${timeout[@]}" "$@" "$build/corpus/$target" "fuzz/corpus/$target"
