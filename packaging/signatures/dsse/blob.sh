# shellcheck shell=sh
# cosign's signature of a file by the key of EVENS_COSIGN_KEY, offline, with
# no transparency log: its password, the first line of the named pipe
# EVENS_COSIGN_PASSWORD, goes into cosign's own variable, and is never written.
# Sourced by this folder's sign and the cosign signer's ready.
#   sign_blob DATA SIGNATURE   writes into SIGNATURE the DER of the
#                              signature of DATA, or writes why not, and fails
sign_blob() {
    _said=$(COSIGN_PASSWORD=$(head -n 1 "$EVENS_COSIGN_PASSWORD") && export COSIGN_PASSWORD &&
        cosign sign-blob --yes --key "$EVENS_COSIGN_KEY" --tlog-upload=false --output-signature "$2.b64" "$1" 2>&1) ||
        { rm -f "$2.b64" && echo "cosign cannot sign with the key of EVENS_COSIGN_KEY: $(echo "$_said" | grep . | tail -n 1)" && return 1; }
    base64 -d "$2.b64" >"$2" 2>/dev/null || { rm -f "$2.b64" "$2" && echo "cosign wrote no signature in base64" && return 1; }
    rm -f "$2.b64"
}
