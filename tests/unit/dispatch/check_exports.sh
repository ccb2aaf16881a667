#!/usr/bin/env bash
# The Linux library exports the request, query, heap-dump and rules methods,
# the cross-tier natives of class xtier, and keeps the Windows-only queries
# unexported.
set -euo pipefail
lib=$1
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
status=0
for m in Yol_yolreq Yol_getJVM Yol_getJvmPoolName Yol_getJvmName Yol_getYolJvmId \
         Yol_getYolJvmHostname Yol_getJvmIP Yol_allowHeapDump Yol_isDumpingHeap \
         Yol_yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms \
         Yollisten_updateJVM Yollisten_jvmsInPool; do
  grep -qx "Java_zarnek_tolvam_e2e_model_qm7x_remote_$m" <<<"$syms" || { echo "missing: $m"; status=1; }
done
for m in xtier_pids2ports xtier_findSID4portincache xtier_getThreadInfo xtier_name4ip; do
  grep -qx "Java_zarnek_tolvam_e2e_model_qm7x_common_$m" <<<"$syms" || { echo "missing: $m"; status=1; }
done
for m in getJvmIdFromActiveList getjvmOptimizationlevel checkDorvat getTemp; do
  if grep -q "$m" <<<"$syms"; then echo "exported but must not be: $m"; status=1; fi
done
exit $status
