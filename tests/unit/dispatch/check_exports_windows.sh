#!/usr/bin/env bash
# The Windows library exports every method the Linux one does, and the four
# Windows-only ones, under their JNI names; it needs no mingw runtime DLL.
set -euo pipefail
dll=$1
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
syms=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^[ \t]*\[/{print $NF} t && /^$/{t=0}' <<<"$dump")
status=0
for m in Yol_yolreq Yol_getJVM Yol_getJvmPoolName Yol_getJvmName Yol_getYolJvmId \
         Yol_getYolJvmHostname Yol_getJvmIP Yol_allowHeapDump Yol_isDumpingHeap \
         Yol_yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms \
         Yollisten_updateJVM Yollisten_jvmsInPool Yollisten_initvar Yollisten_destroyYol \
         Yol_getJvmIdFromActiveList Yol_getjvmOptimizationlevel Yol_getTemp Yollisten_checkDorvat; do
  grep -qx "Java_zarnek_tolvam_e2e_model_qm7x_remote_$m" <<<"$syms" || { echo "missing: $m"; status=1; }
done
for m in xtier_pids2ports xtier_findSID4portincache xtier_getThreadInfo xtier_name4ip; do
  grep -qx "Java_zarnek_tolvam_e2e_model_qm7x_common_$m" <<<"$syms" || { echo "missing: $m"; status=1; }
done
if grep -i 'DLL Name' <<<"$dump" | grep -qiE 'libstdc|libgcc|libwinpthread'; then
  echo "needs a mingw runtime DLL:"; grep -i 'DLL Name' <<<"$dump"; status=1
fi
exit $status
