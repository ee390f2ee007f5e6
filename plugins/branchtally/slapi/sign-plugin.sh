#!/usr/bin/env bash
# Fills the signature block of a built library in place.
#
#   sign-plugin.sh LIBRARY [KEY CERT]
#
# The digest is SHA-1 over the whole file with the digest, the signature
# length and the signature area set to zero. With a signing key and its
# certificate (PEM) the signature area gets a detached DER PKCS#7 SignedData
# over the same bytes (SHA-1, signed attributes: content type, signing time,
# message digest); without them the library stays unsigned (length 0).
set -euo pipefail
lib=$1
key=${2:-}
cert=${3:-}
marker='StArT Of PlUgIn SiGnAtUrE:Subtree Entry Counter,QVSubtreeEntryCounterPostOp_Init'

offsets=$(LC_ALL=C grep -obUaF "$marker" "$lib" | cut -d: -f1)
[ "$(printf '%s\n' "$offsets" | grep -c .)" = 1 ] || { echo "sign-plugin: need exactly one signature block in $lib" >&2; exit 1; }
block=$offsets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

patch() { # offset file-with-bytes
  dd if="$2" of="$lib" bs=1 seek="$1" conv=notrunc status=none
}
be32() { # number -> 4 bytes, big-endian
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"
}

head -c 4120 /dev/zero > "$work/zero"  # digest (20) + signature length (4) + area (4096)
patch $((block + 204)) "$work/zero"
openssl dgst -sha1 -binary "$lib" > "$work/digest"

if [ -n "$key" ]; then
  openssl cms -sign -binary -md sha1 -nosmimecap -nocerts -outform DER \
    -in "$lib" -inkey "$key" -signer "$cert" -out "$work/sig"
  size=$(stat -c %s "$work/sig")
  [ "$size" -le 4096 ] || { echo "sign-plugin: signature of $size bytes does not fit" >&2; exit 1; }
  be32 "$size" > "$work/len"
  patch $((block + 228)) "$work/sig"
  patch $((block + 224)) "$work/len"
fi
patch $((block + 204)) "$work/digest"
