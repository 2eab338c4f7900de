#!/usr/bin/env bash
# The release's container images as users get them, from a registry of the
# part's own on 127.0.0.1, Debian's docker-registry, into which
# tools/publish.sh pushes them with EVENS_REGISTRY once the rest is served
# (and refuses, before anything, a registry that is none):
# the index lists every platform, and its digest is the one that the bill of
# materials names; podman pulls and runs the image, which prints the listing
# and exits 0, and 1 on a full standard output; podman load names the
# archive's image evens:VERSION, and so does its manifest.json, which
# skopeo's docker-archive reads as docker load does, and each runs; a Containerfile copies its
# program onto another base (podman build), where it runs; each platform's
# layer holds its target's program, which runs under the target's emulator.
# A newer version's publish moves latest, and the older tag still pulls; a
# publish to a registry that is down fails, naming it, and latest stays.
# cosign, in its root (COSIGN, which holds the publisher's key in /keys),
# finds the tag's images signed by that key, with the provenance and the
# bill of materials attested; an image pushed over the tag without the key
# it finds unsigned.
# The newer versions are releases of the images alone, made by the format's
# make from this release's archives.
# Usage: bash .ci/containers.sh RELEASE VERSION COSIGN
set -euo pipefail
# containers/storage unpacks each layer in a mount namespace of its own,
# whose / it makes private, which fails where / is no mount point, as in a
# chroot: there the part runs again in a root that is one, a bind of this.
if ! mountpoint -q /; then
    # shellcheck disable=SC2016 # the expressions are the inner shell's
    exec unshare --mount --propagation unchanged sh -c 'mount --rbind / /mnt && mount --make-rprivate /mnt &&
        dir=$1 && shift && exec chroot /mnt env -C "$dir" bash .ci/containers.sh "$@"' sh "$PWD" "$@"
fi
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 cosign=$3
record=$release/$(release_file record "$version" "")
read -r -a targets <<<"$(field "$record" Build-Targets)"
has=$(layout_has "$record")
image=$(release_file oci "$version" "$has" "${targets[@]}")
served=$work/served

# podman and skopeo keep everything under $work, and run containers with
# runc, no network and limits that this machine allows.
printf '%s\n' '[containers]' 'default_ulimits = ["nofile=1024:1024", "nproc=1024:1024"]' 'netns = "none"' \
    '[engine]' 'runtime = "runc"' 'cgroup_manager = "cgroupfs"' 'events_logger = "file"' >"$work/containers.conf"
printf '%s\n' '[storage]' 'driver = "vfs"' "graphroot = \"$work/storage\"" "runroot = \"$work/run\"" >"$work/storage.conf"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
registry=127.0.0.1:$port/evens
# The registry is plain HTTP, which skopeo and podman take only from a
# registry that their configuration calls insecure.
printf '%s\n' '[[registry]]' "location = \"127.0.0.1:$port\"" 'insecure = true' >"$work/registries.conf"
export CONTAINERS_CONF=$work/containers.conf CONTAINERS_STORAGE_CONF=$work/storage.conf
export CONTAINERS_REGISTRIES_CONF=$work/registries.conf REGISTRY_AUTH_FILE=$work/auth.json
echo "{}" >"$REGISTRY_AUTH_FILE"
skopeo=(skopeo --registries-conf "$CONTAINERS_REGISTRIES_CONF")
cat >"$work/registry.yml" <<END
version: 0.1
log:
  level: error
storage:
  filesystem:
    rootdirectory: "$work/registry"
http:
  addr: "127.0.0.1:$port"
END
registry_at=
registry_start() {
    # It reads REGISTRY_* variables as its own settings.
    env -u REGISTRY_AUTH_FILE docker-registry serve "$work/registry.yml" >>"$work/registry.log" 2>&1 &
    registry_at=${#servers[@]}
    servers+=($!)
    local tries=100
    until curl -fsS "http://127.0.0.1:$port/v2/" >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ $tries = 0 ] || ! kill -0 "${servers[$registry_at]}" 2>/dev/null; then cat "$work/registry.log" && return 1; fi
        sleep 0.1
    done
}
registry_stop() {
    kill "${servers[$registry_at]}"
    wait "${servers[$registry_at]}" || :
    unset "servers[$registry_at]"
}
index_of() { # index_of TAG: the SHA-256 of the image index that the registry tags TAG
    "${skopeo[@]}" inspect --raw "docker://$registry:$1" | sha256sum | cut -d' ' -f1
}

# newer VERSION: a release of VERSION in $work/VERSION that holds the images
# alone, made of this release's archives, with a record of its own, which
# names no cosign key: it has no provenance to attach
newer() {
    local dir=$work/$1
    mkdir "$dir"
    local files archives
    files=$(layout_files "$version" "$has" "${targets[@]}")
    archives=$(layout_get "$files" name role=archive)
    # This release's archives, and the image of VERSION.
    {
        echo "$files" | sed -n 1p
        layout_get "$files" "$layout_columns" role=archive
        layout_get "$(layout_files "$1" "$has" "${targets[@]}")" "$layout_columns" role=oci
    } >"$work/files"
    for file in $archives; do cp "$release/$file" "$dir/"; done
    sh packaging/formats/oci/make "$dir" "$work/files" "$1" "$(field "$record" Commit)" \
        "$(field "$record" Source-Date-Epoch)" ""
    for file in $archives; do rm "$dir/$file"; done
    sums=$(cd "$dir" && for file in *; do echo " $(sha256sum <"$file" | cut -d' ' -f1) $(wc -c <"$file") $file"; done) \
        newer=$1 awk '/^Version:/ { $0 = "Version: " ENVIRON["newer"] } /^Cosign-Key:/ { $0 = $1 }
            /^[^ ]/ { inside = 0 } inside { next }
            /^Checksums-Sha256:/ { print; print ENVIRON["sums"]; inside = 1; next } { print }' "$record" \
        >"$dir/$(release_file record "$1" "")"
}

echo "== The image archive, as its format's check reads it, against broken copies of it"
check=(sh packaging/formats/oci/check "$work/broken" "$work/files" "$version" "$(field "$record" Commit)"
    "$(field "$record" Source-Date-Epoch)" "")
layout_files "$version" "$has" "${targets[@]}" >"$work/files"
archives=$(layout_get "$(cat "$work/files")" name role=archive)
# Each case: what is changed, in a copy of the archive, and what check must say.
while IFS='|' read -r change says; do
    rm -rf "$work/broken" && mkdir "$work/broken"
    for file in $archives; do cp "$release/$file" "$work/broken/"; done
    python3 - "$release/$image" "$work/broken/$image" "$change" <<'END'
import io, sys, tarfile
source, target, change = sys.argv[1:]
with tarfile.open(source) as old, tarfile.open(target, "w", format=tarfile.USTAR_FORMAT) as new:
    for member in old.getmembers():
        data = old.extractfile(member).read() if member.isfile() else None
        if change == "blob" and member.name.startswith("blobs/") and data and data[:2] == b"\x1f\x8b":
            data = data[:100] + bytes([data[100] ^ 1]) + data[101:]
            change = ""
        elif change == "owner" and member.name == "index.json":
            member.uid = 1000
        elif change == "tag" and member.name == "index.json":
            data = data.replace(b'"org.opencontainers.image.ref.name":"', b'"org.opencontainers.image.ref.name":"x')
        elif change == "name" and member.name == "index.json":
            data = data.replace(b'"io.containerd.image.name":"evens:', b'"io.containerd.image.name":"other:')
        elif change == "docker" and member.name == "manifest.json":
            data = data.replace(b'"RepoTags":["evens:', b'"RepoTags":["other:')
        elif change == "link" and member.name == "oci-layout":
            member.type, member.linkname, member.size, data = tarfile.SYMTYPE, "/etc/passwd", 0, None
        if data is not None:
            member.size = len(data)
        new.addfile(member, io.BytesIO(data) if data is not None else None)
END
    if [ -z "$change" ]; then "${check[@]}"; continue; fi
    if "${check[@]}" 2>"$work/check.log"; then fail "check took the image archive with its $change changed"; fi
    grep -F -- "$says" "$work/check.log" >/dev/null || { cat "$work/check.log" && fail "check did not say: $says"; }
done <<'END'
|
blob|no blob of sha256:
owner|index.json is not owned by 0:0
tag|its index is not tagged
name|named evens:
docker|its manifest.json does not name the first image
link|oci-layout is neither a file nor a folder
END
# Its program differs from the archive's.
host=$(host_target)
tar -xzf "$release/$(release_file archive "$version" "" "$host")" -C "$work"
for file in $archives; do cp "$release/$file" "$work/broken/"; done
cp "$release/$image" "$work/broken/"
folder=$(release_file archive "$version" "" "$host") folder=${folder%.tar.gz}
printf x >>"$work/$folder/bin/evens"
tar -C "$work" -czf "$work/broken/$folder.tar.gz" "$folder"
if "${check[@]}" 2>"$work/check.log"; then fail "check took an image whose program is not the archive's"; fi
grep -F "its layer does not hold the program, licence and notices of $folder.tar.gz" "$work/check.log"

# Made where a file may not reach its size, it fails, saying why, and leaves nothing.
rm -rf "$work/broken" && mkdir "$work/broken"
for file in $archives; do cp "$release/$file" "$work/broken/"; done
find "$work/broken" -mindepth 1 >"$work/before"
if (ulimit -f 100 && sh packaging/formats/oci/make "${check[@]:2}") 2>"$work/make.log"; then
    fail "make made the images beyond a limit on the size of a file"
fi
grep -F 'oci: make: [Errno 27] File too large' "$work/make.log"
find "$work/broken" -mindepth 1 | diff "$work/before" -

echo "== Its JSON, as the OCI image format's own schemas read it"
# schemas ARCHIVE [EDIT]: every JSON file of the archive, after the Python
# statement EDIT has changed the first manifest, m, is valid by its schema
schemas() {
    python3 - "$(dpkg -L golang-github-opencontainers-image-spec-dev | grep -m1 '/schema$')" "$@" <<'END'
import json, os, sys, tarfile, warnings
import jsonschema
warnings.simplefilter("ignore", DeprecationWarning)
folder, path, edit = sys.argv[1], sys.argv[2], (sys.argv[3:] or [""])[0]
# Each schema names the others by file name, as the format's own loader finds them.
def load(url):
    with open(os.path.join(folder, url.rsplit("/", 1)[-1].split("#")[0]), encoding="utf-8") as file:
        return json.load(file)
kinds = {"application/vnd.oci.image.index.v1+json": "image-index-schema.json",
         "application/vnd.oci.image.manifest.v1+json": "image-manifest-schema.json",
         "application/vnd.oci.image.config.v1+json": "config-schema.json"}
with tarfile.open(path) as archive:
    files = {m.name: archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}
checks = [("oci-layout", "image-layout-schema.json"), ("index.json", "image-index-schema.json")]
descriptors = json.loads(files["index.json"])["manifests"]
while descriptors:
    d = descriptors.pop()
    blob = "blobs/sha256/" + d["digest"][7:]
    if d["mediaType"] in kinds:
        checks.append((blob, kinds[d["mediaType"]]))
        value = json.loads(files[blob])
        descriptors += value.get("manifests", []) + ([value["config"]] if "layers" in value else [])
first = next(name for name, kind in checks if kind == "image-manifest-schema.json")
for name, kind in checks:
    m = json.loads(files[name])
    if name == first:
        exec(edit)
    schema = load(kind)
    resolver = jsonschema.RefResolver(schema["id"], schema, handlers={"https": load, "http": load})
    jsonschema.Draft4Validator(schema, resolver=resolver).validate(m)
print(f"{len(checks)} JSON files, each valid by its schema")
END
}
schemas "$release/$image"
if schemas "$release/$image" 'm["layers"] = "none"' 2>"$work/schemas.log"; then
    fail "the schemas took a manifest whose layers are none"
fi
grep -F "'none' is not of type 'array'" "$work/schemas.log"

echo "== Published to a registry on 127.0.0.1, once the rest is served"
# A registry that is none is refused before anything is published.
# shellcheck disable=SC2016 # the command is what publish must not run
for hostile in 'evens' "127.0.0.1:$port/evens;touch $work/canary" 'Registry.example.org/evens' '127.0.0.1/$(id)' \
    '/evens' 'oci-archive:/etc/evens' 'host:port/evens' '127.0.0.1:5000/' 'a//b'; do
    if EVENS_REGISTRY=$hostile sh tools/publish.sh "$release" "$served" 2>"$work/refused.log"; then
        fail "publish took EVENS_REGISTRY=$hostile"
    fi
    grep -F "EVENS_REGISTRY names no registry and repository, such as registry.example.org/evens: '$hostile'" \
        "$work/refused.log" >/dev/null || { cat "$work/refused.log" && fail "publish did not refuse $hostile as it should"; }
    if [ -e "$served" ] || [ -e "$work/canary" ]; then fail "publish with EVENS_REGISTRY=$hostile published, or ran it"; fi
done
# cosign, for publish and the checks, runs in its root, which sees this
# host's temporary folders where they are; publish signs with the key.
mkdir "$work/bin"
tmp=$(dirname "$work")
# Its PATH is the root's own, where this wrapper, in the folder bound in,
# would call itself.
printf '%s\n' '#!/bin/sh' "exec unshare --mount sh -c 'mkdir -p \"\$0\$1\" && mount --rbind \"\$1\" \"\$0\$1\" &&
    root=\$0 && shift && exec chroot \"\$root\" env -C / PATH=/usr/bin:/bin cosign \"\$@\"' '$cosign' '$tmp' \"\$@\"" >"$work/bin/cosign"
chmod 755 "$work/bin/cosign"
export PATH=$work/bin:$PATH EVENS_COSIGN_KEY=$cosign/keys/cosign.key
checked=(--key "$cosign/keys/cosign.pub" --insecure-ignore-tlog=true --allow-http-registry)
registry_start
EVENS_REGISTRY=$registry sh tools/publish.sh "$release" "$served" | tee "$work/publish.log"
echo "== The images, signed, with their attestations, as cosign reads them"
cosign verify "${checked[@]}" "$registry:$version" >"$work/cosign.log" 2>&1 || { cat "$work/cosign.log" && fail "cosign finds $registry:$version unsigned"; }
for type in slsaprovenance1 cyclonedx; do
    cosign verify-attestation "${checked[@]}" --type "$type" "$registry:$version" >"$work/cosign.log" 2>&1 ||
        { cat "$work/cosign.log" && fail "cosign finds no $type attestation of $registry:$version"; }
done
grep -A1 "serves $version" "$work/publish.log" | grep -F "the images, to $registry:$version" >/dev/null ||
    fail "publish pushed the images before the rest was served"
index=$(tar -xOf "$release/$image" index.json | python3 -c 'import json, sys; print(json.load(sys.stdin)["manifests"][0]["digest"][7:])')
[ "$(index_of "$version")" = "$index" ] || fail "the registry's index of $version is not the archive's"
# As doc/checking.md checks it, as typed.
line=$(readme '^skopeo inspect --raw oci-archive:')
[ "$( (cd "$release" && sh -c "$line") | cut -d' ' -f1)" = "$index" ] ||
    fail "skopeo reads another index in the archive than its index.json names"
[ "$(index_of latest)" = "$index" ] || fail "latest is not $version"
grep -F "pkg:oci/evens@sha256%3A$index?tag=$version" "$release/$(release_file bom "$version" "")" >/dev/null ||
    fail "the bill of materials does not name the index, $index"
"${skopeo[@]}" inspect --raw "docker://$registry:$version" | python3 -c 'import json, sys
for m in json.load(sys.stdin)["manifests"]:
    print("/".join(m["platform"][k] for k in ("os", "architecture", "variant") if k in m["platform"]))' |
    sort | diff - <(for name in "${targets[@]}"; do target "$name" && echo "${target_oci//,/$'\n'}"; done | sed '/^$/d' | sort)

echo "== podman pulls and runs it: the listing, status 0; on a full output, status 1"
podman pull -q "$registry:$version" >/dev/null
# The README's line, as typed, with the part's registry.
sh -c "$(readme '^podman run --rm [^@]+$')" | cmp - tests/listing-lf.txt
podman image inspect --format '{{.Digest}}' "$registry:$version" | diff - <(echo "sha256:$index")
podman run --rm "$registry@sha256:$index" | cmp - tests/listing-lf.txt
# The program's own output is podman's only when podman passes it through.
status=0
podman run --rm --log-driver passthrough "$registry:$version" >/dev/full </dev/null || status=$?
[ $status = 1 ] || fail "podman run on a full output exited $status, not 1"
podman image inspect --format '{{.Config.User}} {{.Config.Entrypoint}}' "$registry:$version" |
    diff - <(echo '65534:65534 [/usr/bin/evens]')
"${skopeo[@]}" inspect --format '{{index .Labels "org.opencontainers.image.version"}} {{index .Labels "org.opencontainers.image.revision"}} {{.Created}}' \
    "docker://$registry:$version" |
    diff - <(echo "$version $(field "$record" Commit) $(TZ=UTC0 date -d "@$(field "$record" Source-Date-Epoch)" '+%F %T +0000 UTC')")

echo "== Loaded from the archive by podman, and as docker load reads it, by skopeo's docker-archive: evens:$version"
podman load -q -i "$release/$image" | grep -xF "Loaded image: localhost/evens:$version" ||
    fail "podman load did not name the image evens:$version"
podman run --rm "evens:$version" | cmp - tests/listing-lf.txt
[ "$(skopeo list-tags "docker-archive:$release/$image" | python3 -c 'import json, sys; print(*json.load(sys.stdin)["Tags"])')" = \
    "evens:$version" ] || fail "the archive's manifest.json does not name one image evens:$version"
skopeo copy -q "docker-archive:$release/$image:evens:$version" "containers-storage:localhost/docker-archive:$version"
podman run --rm "localhost/docker-archive:$version" | cmp - tests/listing-lf.txt

echo "== COPY --from the image onto another base, in podman build"
# The base: this machine's busybox and the libraries that it needs.
mkdir -p "$work/base/bin"
cp /bin/busybox "$work/base/bin/"
ln -s busybox "$work/base/bin/sh"
for library in $(ldd /bin/busybox | grep -o '/[^ ]*'); do
    mkdir -p "$work/base$(dirname "$library")" && cp -L "$library" "$work/base$library"
done
tar -C "$work/base" -c . | podman import -q - localhost/base >/dev/null
printf '%s\n' "FROM localhost/base" "COPY --from=$registry:$version /usr/bin/evens /usr/local/bin/evens" >"$work/Containerfile"
podman build -q --network none -t localhost/copied -f "$work/Containerfile" "$work/base" >/dev/null
podman run --rm localhost/copied sh -c evens | cmp - tests/listing-lf.txt

echo "== Each platform's layer: its target's program, which runs under the target's emulator"
for name in "${targets[@]}"; do
    target "$name"
    [ -n "$target_oci" ] || continue
    archive=$(release_file archive "$version" "" "$name")
    for platform in ${target_oci//,/ }; do
        IFS=/ read -r os arch variant <<<"$platform"
        rm -rf "$work/platform"
        "${skopeo[@]}" copy -q --override-os "$os" --override-arch "$arch" ${variant:+--override-variant "$variant"} \
            "docker://$registry:$version" "dir:$work/platform"
        layer=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["layers"][0]["digest"][7:])' \
            "$work/platform/manifest.json")
        tar -xzOf "$work/platform/$layer" usr/bin/evens >"$work/evens"
        tar -xzOf "$release/$archive" "${archive%.tar.gz}/bin/evens" | cmp - "$work/evens"
        chmod 755 "$work/evens"
        # shellcheck disable=SC2086 # the emulator is words
        $target_emulator "$work/evens" | cmp - tests/listing-lf.txt
        echo "$platform: the program of $archive, which runs"
    done
done

echo "== A newer version moves latest, and the older one still pulls"
second=$(next_version "$version")
newer "$second"
EVENS_REGISTRY=$registry sh tools/publish.sh "$work/$second" "$served" >/dev/null
if [ "$(index_of latest)" != "$(index_of "$second")" ] || [ "$(index_of latest)" = "$index" ]; then
    fail "latest is not $second"
fi
podman rmi "$registry:$version" >/dev/null
podman pull -q "$registry:$version" >/dev/null
podman run --rm "$registry:$version" | cmp - tests/listing-lf.txt

echo "== A registry that is down: publish fails, naming it, and latest stays"
third=$(next_version "$second")
newer "$third"
registry_stop
if EVENS_REGISTRY=$registry sh tools/publish.sh "$work/$third" "$served" >/dev/null 2>"$work/publish.log"; then
    fail "publish to a registry that is down succeeded"
fi
grep -F "pushing the images to $registry:$third failed, and $registry:latest is where it was" "$work/publish.log"
registry_start
[ "$(index_of latest)" = "$(index_of "$second")" ] || fail "latest moved"
if "${skopeo[@]}" inspect --raw "docker://$registry:$third" >/dev/null 2>&1; then fail "$third was pushed"; fi

echo "== An image pushed over the tag by someone without the key: cosign finds it unsigned"
theirs=$(release_file oci "$third" "$has" "${targets[@]}")
(cd "$work/$third" && "${skopeo[@]}" copy --quiet --all "oci-archive:$theirs" "docker://$registry:$version")
fails_saying -E 'no (matching )?signatures' cosign verify "${checked[@]}" "$registry:$version"
