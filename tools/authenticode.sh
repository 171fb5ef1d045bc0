# Sourced by tools/build-release.sh, with $repo set: the Authenticode signatures of the Windows files,
# made by osslsigncode with the owner's key, or taken from a published release and attached to this
# build's unsigned files. Each function stops the build with a message on stderr.

authenticode_fail() {
    echo "build-release: $*" >&2
    exit 1
}

# Checks the owner's key and certificate before anything is built, as osslsigncode signs with a
# certificate of any purpose and says little of a key it cannot use:
#   CHANMODE_SIGN_KEY            a PEM private key file, or the pkcs11: URI of a key on a token
#   CHANMODE_SIGN_CERT           PEM: the certificate, then its chain
#   CHANMODE_SIGN_PKCS11_MODULE  the token's PKCS#11 module, for a pkcs11: key
#   CHANMODE_SIGN_PASSWORD_FILE  a file holding the key file's passphrase or the token's PIN (optional)
# Prints the certificate's subject.
check_signing_key() {
    local key=$CHANMODE_SIGN_KEY cert=$CHANMODE_SIGN_CERT password=${CHANMODE_SIGN_PASSWORD_FILE:-}
    local key_public= cert_public subject
    [[ -f $cert && -r $cert ]] || authenticode_fail "CHANMODE_SIGN_CERT: no readable file '$cert'"
    [[ -z $password || -r $password ]] || authenticode_fail "CHANMODE_SIGN_PASSWORD_FILE: no readable file '$password'"
    if [[ $key == pkcs11:* ]]; then
        # The URI is not repeated in a message: it may hold the PIN. osslsigncode checks a token's key
        # against the certificate as it signs the exe, the first file signed.
        [[ -n ${CHANMODE_SIGN_PKCS11_MODULE:-} && -f $CHANMODE_SIGN_PKCS11_MODULE ]] ||
            authenticode_fail "CHANMODE_SIGN_KEY is a token's key: set CHANMODE_SIGN_PKCS11_MODULE to its PKCS#11 module"
    else
        [[ -f $key && -r $key ]] || authenticode_fail "CHANMODE_SIGN_KEY: no readable file '$key'"
        # A key in the checkout is one `git add` from a commit, and build/ is removed and packed whole.
        case $(realpath -- "$key")/ in
            "$repo"/*) authenticode_fail "CHANMODE_SIGN_KEY '$key' is inside the checkout: keep the key outside it" ;;
        esac
        # Only the public half is read out; openssl never asks for a passphrase.
        local passin=pass: unopened="without a passphrase (else set CHANMODE_SIGN_PASSWORD_FILE)"
        [[ -z $password ]] || { passin=file:$password unopened="that the passphrase in CHANMODE_SIGN_PASSWORD_FILE opens"; }
        key_public=$(openssl pkey -in "$key" -passin "$passin" -pubout 2>/dev/null </dev/null) ||
            authenticode_fail "CHANMODE_SIGN_KEY '$key' is not a PEM private key $unopened"
    fi
    cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
        authenticode_fail "CHANMODE_SIGN_CERT '$cert' does not begin with a PEM certificate"
    subject=$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
    openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' ||
        authenticode_fail "CHANMODE_SIGN_CERT: the certificate of '$subject' is not for code signing" \
            "(no Code Signing in its extended key usage)"
    [[ -z $key_public || $key_public == "$cert_public" ]] ||
        authenticode_fail "CHANMODE_SIGN_KEY is not the key of the certificate of '$subject' in CHANMODE_SIGN_CERT"
    echo "$subject"
}

# Signs the file $1 into $2. Without a time-stamping service the signing time is the commit's, so that
# the same key, certificate and commit give the same bytes.
authenticode_sign() {
    local in=$1 out=$2 log
    local args=(-key "$CHANMODE_SIGN_KEY" -certs "$CHANMODE_SIGN_CERT" -h sha256 -n Chanmode)
    [[ $CHANMODE_SIGN_KEY != pkcs11:* ]] || args+=(-pkcs11module "$CHANMODE_SIGN_PKCS11_MODULE")
    [[ -z ${CHANMODE_SIGN_PASSWORD_FILE:-} ]] || args+=(-readpass "$CHANMODE_SIGN_PASSWORD_FILE")
    if [[ -n ${CHANMODE_SIGN_TIMESTAMP_URL:-} ]]; then
        args+=(-ts "$CHANMODE_SIGN_TIMESTAMP_URL")
    else
        args+=(-time "$SOURCE_DATE_EPOCH")
    fi
    log=$(mktemp)
    rm -f "$out"  # osslsigncode writes no file that exists
    if ! osslsigncode sign "${args[@]}" -in "$in" -out "$out" >"$log" 2>&1 </dev/null; then
        # osslsigncode repeats a token's URI, which may hold its PIN.
        sed 's/pin-value=[^;?&]*/pin-value=.../g' "$log" >&2
        rm -f "$log" "$out"
        authenticode_fail "osslsigncode could not sign $(basename "$in")"
    fi
    rm -f "$log"
}

# Takes the signature of the published file $1 into $2, before anything is built. $3 says what the
# file is.
authenticode_extract() {
    osslsigncode extract-signature -in "$1" -out "$2" >/dev/null 2>&1 </dev/null ||
        authenticode_fail "$3 carries no signature to attach"
}

# Attaches the signature $2 (authenticode_extract's, of the published file $3) to this build's
# unsigned $1, into $4, and stops unless $4 is then the published file byte for byte. $5 says what
# the file is.
authenticode_attach() {
    local in=$1 sig=$2 published=$3 out=$4 what=$5
    rm -f "$out"
    # attach-signature also checks the signer's chain against the system's CAs, which need not know
    # the signer's CA: the check that counts is the comparison below.
    osslsigncode attach-signature -sigin "$sig" -in "$in" -out "$out" >/dev/null 2>&1 </dev/null || true
    cmp -s "$out" "$published" || authenticode_fail "$what is not this commit's:" \
        "this build's file with its signature attached differs from it (another commit, or other versions" \
        "of Debian's packages); tools/build-release.sh without --signatures-from and diffoscope show how"
}
