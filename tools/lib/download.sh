# shellcheck shell=sh
# Downloads, each bounded in size and in time, over http or https alone,
# following redirects that stay within them (from an https address, to
# https only). Sourced:
#   download URL FILE LIMIT   writes what URL serves into FILE: at most LIMIT
#                             bytes, within download_seconds; fails, saying
#                             which limit stopped it or why curl failed, and
#                             removes FILE
# EVENS_DOWNLOAD_TIMEOUT sets download_seconds, the time that each download
# may take, 300 s unless it is set.
download_seconds=${EVENS_DOWNLOAD_TIMEOUT:-300}

download() {
    case $download_seconds in
    '' | *[!0-9]* | 0*) echo "EVENS_DOWNLOAD_TIMEOUT is no whole number of seconds: '$download_seconds'" && return 1 ;;
    esac
    case $1 in https://*) _to='=https' ;; *) _to='=http,https' ;; esac
    # curl stops at LIMIT where the server says the size first; where it
    # does not, the limit on the size of a file that this process may
    # write stops it, in blocks of 512 bytes.
    _status=0
    _said=$( (ulimit -f $(($3 / 512 + 1)) && exec curl -fsSL --globoff --proto =http,https --proto-redir "$_to" \
        --max-redirs 5 --connect-timeout 30 --max-time "$download_seconds" --max-filesize "$3" -o "$2" -- "$1") 2>&1) ||
        _status=$?
    _size=$(wc -c <"$2" 2>/dev/null) || _size=0
    if [ "$_status" = 0 ] && [ "$_size" -le "$3" ]; then return 0; fi
    rm -f "$2"
    case $_status in
    28) echo "it took longer than the $download_seconds s that a download may take" ;;
    0 | 63 | 153) echo "it is larger than the $3 bytes that it may be" ;;
    23) if [ "$_size" -ge "$3" ]; then echo "it is larger than the $3 bytes that it may be"; else echo "it could not be written"; fi ;;
    *) echo "curl says: $(printf '%s\n' "$_said" | tail -n 1 | sed 's/^curl: *//')" ;;
    esac
    return 1
}
