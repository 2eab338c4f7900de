"""DSSE envelopes (https://github.com/secure-systems-lab/dsse, v1.0) of an
in-toto statement, as cosign writes and reads them: a JSON object of the
payloadType application/vnd.in-toto+json, the payload (the statement, in
base64) and its signatures, each the base64 of a signature of the PAE,
"DSSEv1 LEN(TYPE) TYPE LEN(PAYLOAD) PAYLOAD", lengths in decimal bytes.

  python3 envelope.py pae STATEMENT
      writes the PAE of the statement
  python3 envelope.py envelope STATEMENT SIGNATURE
      writes the envelope, on one line, of the statement with the signature
      (in DER) of its PAE, with no key id, as cosign attest-blob does
  python3 envelope.py verify ENVELOPE STATEMENT KEYS KEY...
      fails, saying why, unless ENVELOPE is such an envelope, with no field
      that DSSE does not name, whose payload is STATEMENT, byte for byte,
      and which holds a good signature by each KEY, the SHA-256 of the DER of
      one of the PEM public keys of the file KEYS, as openssl checks it; or
      writes, for each KEY, "the cosign key KEY"
"""
import base64
import binascii
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

TYPE = "application/vnd.in-toto+json"
LARGEST = 64 << 20


def pae(payload):
    kind = TYPE.encode()
    return b"DSSEv1 %d %s %d %s" % (len(kind), kind, len(payload), payload)


def read(path):
    with open(path, "rb") as file:
        data = file.read(LARGEST + 1)
    if len(data) > LARGEST:
        raise ValueError(f"it is larger than {LARGEST >> 20} MiB")
    return data


def unique(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise ValueError("it holds a name twice in one object")
    return dict(pairs)


def refuse(constant):
    raise ValueError(f"it holds {constant}, which is no JSON")


def decoded(value, what):
    if not isinstance(value, str):
        raise ValueError(f"its {what} is no string")
    try:
        return base64.b64decode(value, validate=True)
    except binascii.Error:
        raise ValueError(f"its {what} is no base64") from None


def public_keys(path):
    """The PEM public keys of the file PATH, by the SHA-256 of their DER."""
    text = read(path).decode("utf-8", "replace")
    keys = {}
    for pem in re.findall(r"^-----BEGIN PUBLIC KEY-----\n.*?^-----END PUBLIC KEY-----\n", text, re.M | re.S):
        der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pem.encode(),
                             capture_output=True).stdout
        if der:
            keys[hashlib.sha256(der).hexdigest()] = pem
    return keys


def good(pem, signature, data):
    with tempfile.TemporaryDirectory() as folder:
        for name, content in (("key.pem", pem.encode()), ("signature", signature), ("data", data)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(content)
        return subprocess.run(["openssl", "dgst", "-sha256", "-verify", os.path.join(folder, "key.pem"),
                               "-signature", os.path.join(folder, "signature"), os.path.join(folder, "data")],
                              capture_output=True).returncode == 0


def verify(envelope, statement, keys, wanted):
    try:
        found = json.loads(read(envelope).decode("utf-8"), object_pairs_hook=unique, parse_constant=refuse)
        if not isinstance(found, dict):
            raise ValueError("it is no JSON object")
        extra = sorted(set(found) - {"payloadType", "payload", "signatures"})
        if extra:
            raise ValueError(f"it has {', '.join(extra)}, which DSSE does not name")
        if found.get("payloadType") != TYPE:
            raise ValueError(f"its payloadType is {found.get('payloadType')!r}, not {TYPE}")
        payload = decoded(found.get("payload"), "payload")
        signatures = found.get("signatures")
        if not isinstance(signatures, list) or not signatures:
            raise ValueError("its signatures are no list of one or more")
        sigs = []
        for signature in signatures:
            if not isinstance(signature, dict) or set(signature) - {"sig", "keyid"} or "sig" not in signature:
                raise ValueError("a signature is not an object of sig and keyid alone")
            if not isinstance(signature.get("keyid", ""), str):
                raise ValueError("a signature's keyid is no string")
            sigs.append(decoded(signature["sig"], "signature"))
    except (OSError, UnicodeDecodeError, ValueError) as why:
        sys.exit(f"it is no DSSE envelope of an in-toto statement: {why}")
    if payload != read(statement):
        sys.exit(f"its statement is not {os.path.basename(statement)}, byte for byte")
    held = public_keys(keys)
    for key in wanted:
        if key not in held:
            sys.exit(f"the cosign key {key} is not one of the publisher's in {os.path.basename(keys)}, as committed")
        if not any(good(held[key], sig, pae(payload)) for sig in sigs):
            sys.exit(f"no good signature by the cosign key {key}")
    for key in wanted:
        print(f"the cosign key {key}")


def main(args):
    if len(args) == 2 and args[0] == "pae":
        sys.stdout.buffer.write(pae(read(args[1])))
    elif len(args) == 3 and args[0] == "envelope":
        envelope = {"payloadType": TYPE, "payload": base64.b64encode(read(args[1])).decode(),
                    "signatures": [{"keyid": "", "sig": base64.b64encode(read(args[2])).decode()}]}
        sys.stdout.write(json.dumps(envelope, separators=(",", ":")) + "\n")
    elif len(args) >= 5 and args[0] == "verify":
        verify(args[1], args[2], args[3], args[4:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
