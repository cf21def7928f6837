# Sourced by the build scripts: compile through ccache when it is installed. Paths are hashed
# relative to the checkout, so that another checkout of the same sources (CI's, say) finds
# what this one compiled.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
