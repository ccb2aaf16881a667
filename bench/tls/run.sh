#!/usr/bin/env bash
# The agent link over TLS against plain TCP and registration storms against
# a bare accept loop (bench_tls link), then TLS
# handshakes per second of the console's TLS layer against openssl
# s_server with the same certificate, both measured by openssl s_time.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
work=$(mktemp -d /tmp/bench-tls-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export BENCH_WALLET_PASSWORD="bench-$$-$RANDOM"
echo "$BENCH_WALLET_PASSWORD" | tools/make-wallets "$work/w" - >/dev/null
for who in console agent; do
  openssl pkcs12 -in "$work/w/$who/wallet.p12" -passin env:BENCH_WALLET_PASSWORD -nokeys -clcerts -out "$work/$who.crt"
  openssl pkcs12 -in "$work/w/$who/wallet.p12" -passin env:BENCH_WALLET_PASSWORD -nocerts -nodes -out "$work/$who.key"
done

"$build/bench/bench_tls" link "$work/w" 2>/dev/null

seconds=${TLS_BENCH_SECONDS:-5}
# Handshakes per second: "N connections in S real seconds".
rate() {
  openssl s_time -connect "127.0.0.1:$1" -new -time "$seconds" -cert "$work/agent.crt" -key "$work/agent.key" \
    -CAfile "$work/w/ca.pem" 2>/dev/null | awk '/connections in [0-9.]+ real seconds/ { printf "%.1f", $1 / $4 }'
}

mkfifo "$work/in"
"$build/bench/bench_tls" serve "$work/w" <"$work/in" >"$work/port" 2>/dev/null &
pids+=($!)
exec 3>"$work/in"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
ours=$(rate "$(cat "$work/port")")
exec 3>&-

ref_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The console's key-exchange groups on both servers, whatever the machine's
# OpenSSL configuration gives s_server and s_time.
openssl s_server -quiet -accept "127.0.0.1:$ref_port" -cert "$work/console.crt" -key "$work/console.key" \
  -CAfile "$work/w/ca.pem" -Verify 1 -groups X25519:P-256 >/dev/null 2>&1 </dev/null &
pids+=($!)
sleep 0.5
theirs=$(rate "$ref_port")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
echo "ROW|TLS handshakes/s vs openssl s_server (s_time -new)|$ours /s|$theirs /s|$ratio|>= 0.8"
