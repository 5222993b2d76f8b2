#!/bin/sh
# test-cxx.sh CXX [LAUNCHER...] -- BUILD_CXX ARGS...: the compiler launcher of the test
# binaries when STACK_TEST_CXX is set: compiles with CXX instead of the build's compiler
# (BUILD_CXX, dropped), through the build's own launcher (ccache) if there is one.
cxx=$1
shift
launcher=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  launcher="$launcher $1"
  shift
done
shift 2
exec $launcher "$cxx" "$@"
