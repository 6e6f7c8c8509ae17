# Sourced by the build and test scripts: the number of parallel jobs, from
# CMAKE_BUILD_PARALLEL_LEVEL when it is set (a shared or small machine can limit the build),
# else one per processor.
lumeyard_jobs() {
  local jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
  case "$jobs" in
    '' | *[!0-9]* | 0*)
      echo "CMAKE_BUILD_PARALLEL_LEVEL must be a positive whole number of jobs, not '$jobs'" >&2
      return 2 ;;
  esac
  echo "$jobs"
}
