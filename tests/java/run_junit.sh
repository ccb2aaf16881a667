#!/usr/bin/env bash
# Runs one JUnit class in a JVM that loads the native library with
# -Xcheck:jni. Any JNI warning printed by the JVM fails the run.
set -uo pipefail
cls=$1
build=${VELMIRA_BUILD:?}
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
# shellcheck source=tests/java/jvm_env.sh
. "$(dirname "$0")/jvm_env.sh"
read -ra jvm_opts <<<"${VELMIRA_JVM_OPTS:-}"

# The PostgreSQL JDBC driver, for the tests of cross-tier on a real database.
driver=
[ -f /usr/share/java/postgresql.jar ] && driver=:/usr/share/java/postgresql.jar
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$java" -Xcheck:jni "${jvm_opts[@]}" -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/velmira-console.jar:$build/tests/velmira-tests.jar:/usr/share/java/junit-platform-console-standalone.jar$driver" \
  org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors --details=tree \
  --fail-if-no-tests --select-class "$cls" >"$out" 2>&1
rc=$?
cat "$out"
if grep -qE 'WARNING in native method|FATAL ERROR in native method|JNI warning' "$out"; then
  echo "run_junit: JNI warnings in the output above" >&2
  exit 1
fi
exit $rc
