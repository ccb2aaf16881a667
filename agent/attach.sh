#!/usr/bin/env bash
# Loads the agent into a running JVM of the same user through the JDK's
# own attach mechanism:
#
#   agent/attach.sh PID "console=HOST:PORT,id=7001,pool=shop[,...]" [LIBRARY]
#
# jcmd reads a bare name=value argument as one of its own, so the option
# text goes to JVMTI.agent_load inside double quotes. LIBRARY defaults to
# build/libvelmira-agent.so beside this folder; jcmd comes from JAVA_HOME,
# else from the PATH. Prints jcmd's answer ("return code: 0" when loaded)
# and exits with 0 only then; the agent's own lines go to the JVM's
# standard error stream.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PID OPTIONS [LIBRARY]" >&2
  exit 2
fi
pid=$1
options=$2
lib=${3:-$(cd "$(dirname "$0")/.." && pwd)/build/libvelmira-agent.so}
case $options in *'"'*) echo "$0: the options may not hold a double quote" >&2; exit 2 ;; esac
jcmd=jcmd
if [ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/jcmd" ]; then jcmd=$JAVA_HOME/bin/jcmd; fi
out=$("$jcmd" "$pid" JVMTI.agent_load "$lib" "\"$options\"" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
case $out in *"return code: 0"*) exit 0 ;; *) exit 1 ;; esac
