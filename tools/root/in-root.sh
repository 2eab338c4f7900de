#!/bin/sh
# Runs as root in the root that tools/release.sh or tools/verify.sh made,
# from the job folder that it put there: clones the job's commit, makes its
# release with tools/root/make-release.sh into out/, with nothing of the
# environment but what the job names, and puts each target's program, with
# its build's log, into builds/NAME/. The job folder holds src.bundle,
# inputs.txt and a file for each input that it lists; commit, targets (the
# --target options), options (--unsigned, and the others that verify
# gives) and user; and signers/BY/, what each signer lent, whose
# environment file names what make-release.sh is given of it. With a user
# named, the release is made as that user, in a folder whose path holds a
# space and characters that the shell treats specially, under umask 077
# and a time zone fourteen hours ahead: a release must not depend on any of
# it.
# Usage: sh /release/in-root.sh
set -eu
cd "$(dirname "$0")"
job=$PWD
user=$(cat user)
if [ -n "$user" ]; then
    home=/home/$user
    echo "$user:x:1000:1000::$home:/bin/sh" >>/etc/passwd
    echo "$user:x:1000:" >>/etc/group
    src="$home/sp ace & 'q' \$x/src"
    as="chroot --userspec=1000:1000 --skip-chdir /"
    zone=KIR-14
    chmod -R a+rX "$job"
    umask 077
else
    home=/root src=$job/src as='' zone=''
fi
mkdir -p "$(dirname "$src")" out builds
chown -R "${user:-root}:" "$home" out
# shellcheck disable=SC2086 # $as is words
$as git -c init.defaultBranch=release clone -q --no-checkout src.bundle "$src"
# shellcheck disable=SC2086 # $as is words
(cd "$src" && $as git checkout -q --detach "$(cat "$job/commit")")
# Each input of inputs.txt that the job holds, as its variable; then what
# each signer lent, {folder} standing for its folder.
set --
while read -r variable _ file _; do
    case $variable in '#'* | '') continue ;; esac
    value=$([ "$file" = - ] || cat "$file" 2>/dev/null) || value=''
    [ -z "$value" ] || set -- "$@" "$variable=$value"
done <inputs.txt
for lent in signers/*/environment; do
    [ -f "$lent" ] || continue
    while IFS= read -r line; do
        set -- "$@" "$(folder=$job/${lent%/environment} line=$line awk 'BEGIN {
            line = ENVIRON["line"]; folder = ENVIRON["folder"]
            while (i = index(line, "{folder}")) line = substr(line, 1, i - 1) folder substr(line, i + 8)
            print line }')"
    done <"$lent"
done
# shellcheck disable=SC2046,SC2086 # the options and $as are words
if ! (cd "$src" && $as env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" ${zone:+"TZ=$zone"} "$@" \
    sh tools/root/make-release.sh $(cat "$job/targets") $(cat "$job/options") "$job/out"); then
    exit 1
fi
for build in "$src"/build-release-*; do
    name=${build##*/build-release-}
    mkdir "builds/$name"
    cp "$build/release.log" "builds/$name/"
    program=$(cd "$src" && . tools/lib/targets.sh && target "$name" && echo "$target_program")
    cp "$build/$program" "builds/$name/"
done
