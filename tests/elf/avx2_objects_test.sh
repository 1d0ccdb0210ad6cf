#!/usr/bin/env bash
# The module's AVX2 build of the block routine defines nothing with linkage
# outside its own namespace. A definition both builds emit (an inline
# function left out of line, say) is kept once by the linker, and the AVX2
# copy would then run on CPUs without AVX2 and FMA3.
#   avx2_objects_test.sh OBJECT...
set -euo pipefail
shared="$(for o in "$@"; do nm -C --defined-only "$o"; done |
    awk '$2 ~ /^[A-Z]$/ && index($0, " isa_avx2::") == 0')"
if [ -n "$shared" ]; then
    echo "defined outside isa_avx2 in the AVX2 build:"
    echo "$shared"
    exit 1
fi
echo "$# objects: every definition with linkage is in isa_avx2"
