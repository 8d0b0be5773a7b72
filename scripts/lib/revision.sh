# Sourced by the benchmarks that hold this tree against another revision.
# unpack_revision TOP BUILD REV: the sources of REV, taken with git archive,
# in BUILD-bench-REV/src (afresh each time), to be built in
# BUILD-bench-REV/build; sets base_src and base_build.
unpack_revision() {
  local top=$1 build=$2 rev=$3
  base_src=$build-bench-$rev/src
  base_build=$build-bench-$rev/build
  rm -rf "$base_src"
  mkdir -p "$base_src"
  git -C "$top" archive "$rev" | tar -x -C "$base_src"
}
