# shellcheck shell=sh
# Authenticode, with osslsigncode and openssl: EVENS_AUTHENTICODE_CERT names
# the certificate chain, the signer's first, and EVENS_AUTHENTICODE_KEY the
# key: a PKCS#11 URI, reached through p11-kit's client module, which
# P11_KIT_SERVER_ADDRESS leads to the token's server, or a key file.
# Sourced by this folder's scripts.
key_options() { # the options by which openssl or osslsigncode ($1) reach the key
    case $EVENS_AUTHENTICODE_KEY in
    pkcs11:*)
        case $1 in
        openssl) echo "-engine pkcs11 -keyform engine" ;;
        *) echo "-pkcs11engine $(find /usr/lib -path '*/engines-3/pkcs11.so' -print -quit)" \
            "-pkcs11module $(find /usr/lib -name p11-kit-client.so -print -quit)" ;;
        esac
        ;;
    esac
}

# chain SIGNATURE OUT: the certificates that the PEM SIGNATURE holds, and
# this system's authorities, for a chain that stops below its root
chain() {
    openssl pkcs7 -print_certs -in "$1" -out "$2" 2>/dev/null || return 1
    [ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$2"
}
