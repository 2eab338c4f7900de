# shellcheck shell=sh
# The commit that a build record names, as tools/verify.sh takes it: from
# this clone, or else fetched from the repository that the record names,
# but only where that is one of this clone's remotes: the commit chooses the
# publisher's keys that verify trusts, and only a repository that the user
# chose to clone from may give them. Sourced, from the clone's root, after
# tools/lib/download.sh:
#   commit_repository DIR COMMIT URL
#       makes DIR a bare repository that borrows this clone's objects, and
#       whose branch release, its HEAD, is COMMIT: where this clone lacks
#       COMMIT, fetched from URL (empty where the record names none), within
#       download_seconds and commit_limit bytes; writes "fetched from URL"
#       if it was, or fails, saying why and what to do
#   commit_view DIR REPOSITORY COMMIT
#       writes COMMIT's tree, from the bare REPOSITORY, into the new DIR
commit_limit=536870912

# A clone that another user owns, as root's verify reads it.
commit_git() { git -c safe.directory='*' "$@"; }

commit_repository() {
    if ! _objects=$(commit_git rev-parse --path-format=absolute --git-common-dir 2>/dev/null)/objects ||
        [ ! -d "$_objects" ]; then
        echo "this is no clone of evens: verify runs in one" && return 1
    fi
    { git init -q --bare "$1" && echo "$_objects" >"$1/objects/info/alternates"; } 2>/dev/null ||
        { echo "no repository can be made in $1" && return 1; }
    if ! commit_git cat-file -e "$2^{commit}" 2>/dev/null; then
        [ -n "$3" ] || {
            echo "this clone lacks the commit $2, and the record names no repository that holds it:" \
                "fetch it from the publisher's repository (git fetch), or verify in a clone that has it"
            return 1
        }
        # The remotes' addresses, and the record's, without a last / or .git.
        _want=$(printf '%s\n' "$3" | sed 's|/*$||; s|\.git$||')
        commit_git config --get-regexp '^remote\..*\.url$' 2>/dev/null | cut -d' ' -f2- | sed 's|/*$||; s|\.git$||' |
            grep -qxF -- "$_want" || {
            echo "this clone lacks the commit $2, and the repository that the record names, $3, is none of" \
                "this clone's remotes: fetch the commit from a repository that you trust (git fetch), or add" \
                "that one as a remote if you trust it, and verify again"
            return 1
        }
        # shellcheck disable=SC2154 # tools/lib/download.sh sets it
        _said=$( (ulimit -f $((commit_limit / 512)) &&
            GIT_ALLOW_PROTOCOL=http:https:git GIT_TERMINAL_PROMPT=0 exec timeout "$download_seconds" \
                git -C "$1" -c protocol.version=2 -c transfer.fsckObjects=true fetch -q --no-tags --no-write-fetch-head \
                -- "$3" "$2:refs/heads/release") 2>&1) || {
            case $? in
            124) echo "fetching the commit $2 from $3 took longer than the $download_seconds s that a download may take" ;;
            153) echo "fetching the commit $2 from $3 stopped at the $commit_limit bytes that it may take" ;;
            *) echo "fetching the commit $2 from $3 failed: $(printf '%s\n' "$_said" | tail -n 1)" ;;
            esac
            return 1
        }
        echo "fetched from $3"
    else
        git -C "$1" update-ref refs/heads/release "$2" || { echo "the commit $2 cannot be read" && return 1; }
    fi
    git -C "$1" symbolic-ref HEAD refs/heads/release
}

commit_view() {
    if ! { mkdir "$1" && git -C "$2" archive --format=tar "$3" | tar -x -C "$1"; }; then
        echo "the tree of the commit $3 cannot be read" && return 1
    fi
}
