#!/bin/sh
# Runs one end-to-end test binary inside its own sandbox:
#   sandbox.sh NAMES_FILE PROGRAM [ARGS...]
# Private mount, network and process-id namespaces (as root `unshare -mn`, otherwise in a
# user namespace as `unshare -rmn`; the pid namespace ends every process of the sandbox
# when the test binary ends, however it ends), loopback up, a private /tmp, a throw-away CA and one leaf
# certificate for every name in NAMES_FILE, and the system CA bundle replaced (bind mount,
# inside the namespace only) by a copy that also trusts that CA. Nothing outside changes
# and nothing leaves the sandbox. The test binary learns the paths from TAVLO_E2E_*.
set -eu

names_file=$1
shift

# Listing the tests needs no sandbox (CTest asks for the list before running any test).
for arg in "$@"; do
  case $arg in --gtest_list_tests) exec "$@" ;; esac
done

if [ -z "${TAVLO_E2E_SANDBOX_STAGE:-}" ]; then
  export TAVLO_E2E_SANDBOX_STAGE=inside
  set -- --mount --net --pid --fork --kill-child --mount-proc --propagation private -- \
    /bin/sh "$0" "$names_file" "$@"
  if [ "$(id -u)" = 0 ]; then
    exec unshare "$@"
  fi
  exec unshare --map-root-user "$@"
fi
unset TAVLO_E2E_SANDBOX_STAGE

san=""
hosts=""
while IFS= read -r name; do
  [ -n "$name" ] || continue
  san="${san:+$san,}DNS:$name"
  hosts="${hosts}127.0.0.1 $name
"
done < "$names_file"
first=$(sed -n '1p' "$names_file")

ip link set lo up
# A /tmp of our own (after the names are read: the file may lie in the outer /tmp). X
# displays, sockets and temporary files of one sandbox never meet another's.
# A checkout or build tree that lies in the outer /tmp stays reachable at its own path.
keep=""
for path in "$(cd "$(dirname "$0")" && pwd)" "$1"; do
  case $path in
    /tmp/?*) rest=${path#/tmp/}; keep="$keep ${rest%%/*}" ;;
  esac
done
exec 9</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for top in $keep; do
  if [ ! -e "/tmp/$top" ]; then
    mkdir "/tmp/$top"
    # No canonicalising: the descriptor path must reach the outer /tmp, not its name.
    mount --no-canonicalize --bind "/proc/$$/fd/9/$top" "/tmp/$top"
  fi
done
exec 9<&-
work=$(mktemp -d /tmp/tavlo-e2e.XXXXXX)
# Every sandbox's X server is display :0, and X servers write their compiled keymap under
# that number in /var/lib/xkb: give each sandbox its own.
if [ -d /var/lib/xkb ]; then
  mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb
fi

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=tavlo e2e throw-away CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=$first" -keyout "$work/leaf.key" -out "$work/leaf.csr" 2>/dev/null
cat > "$work/leaf.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
subjectAltName=$san
EXT
openssl x509 -req -days 2 -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -extfile "$work/leaf.ext" -out "$work/leaf.pem" 2>/dev/null

bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$work/ca.pem" > "$work/ca-bundle.crt"
mount --bind "$work/ca-bundle.crt" "$bundle"

printf '%s' "$hosts" > "$work/hosts"

export TAVLO_E2E_WORK="$work"
export TAVLO_E2E_CA_CERT="$work/ca.pem"
export TAVLO_E2E_LEAF_CERT="$work/leaf.pem"
export TAVLO_E2E_LEAF_KEY="$work/leaf.key"
export TAVLO_E2E_NSS_HOSTS="$work/hosts"
exec "$@"
