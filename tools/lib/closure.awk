# Reads installed packages, one a line, tab-separated: Package, Architecture,
# Version, Essential, Provides, Pre-Depends and Depends joined by ", ".
# Writes "name[:arch] (= version)" for the roots (-v roots="pkg pkg:arch ...")
# and every essential package, and all that they depend on, as Debian's
# Installed-Build-Depends does: of alternatives, the first that is installed;
# of a virtual package, whatever provides it. The arch is written when it is neither the
# native one (-v native=ARCH) nor "all". Unsorted. Exits 1 when a root is not
# installed, naming it.
BEGIN { FS = "\t" }
{
    key = $1 ":" $2
    version[key] = $3
    deps[key] = $6
    if ($4 == "yes") queue[n++] = key
    named[$1] = named[$1] " " key
    split($5, provides, /, */)
    for (i in provides) {
        sub(/ .*/, "", provides[i])
        if (provides[i] != "") named[provides[i]] = named[provides[i]] " " key
    }
}
# add NAME ARCH: queues the installed packages that NAME means for a
# dependant of ARCH: those of ARCH or "all", or else any that there are.
function add(name, arch,    all, mine, i, k) {
    sub(/:(any|native)$/, "", name)
    if (split(named[name], all, " ") == 0) return 0
    for (i in all) {
        split(all[i], k, ":")
        if (k[2] == arch || k[2] == "all") mine[all[i]]
    }
    if (length(mine) == 0) for (i in all) mine[all[i]]
    for (i in mine) queue[n++] = i
    return 1
}
END {
    split(roots, r, " ")
    for (i in r) {
        name = r[i]; arch = native
        if (name ~ /:/) { arch = name; sub(/.*:/, "", arch); sub(/:.*/, "", name) }
        if (!((name ":" arch) in version) && !((name ":all") in version)) {
            print "the release needs " r[i] ", which is not installed" > "/dev/stderr"
            exit 1
        }
        add(name, arch)
    }
    for (q = 0; q < n; q++) {
        key = queue[q]
        if (key in seen) continue
        seen[key]
        split(key, k, ":")
        split(deps[key], d, /, */)
        for (i in d) {
            split(d[i], alt, / *\| */)
            for (j = 1; j in alt; j++) {
                name = alt[j]
                sub(/[ (].*/, "", name)
                if (name != "" && add(name, k[2])) break
            }
        }
    }
    for (key in seen) {
        split(key, k, ":")
        name = (k[2] == native || k[2] == "all") ? k[1] : key
        print name " (= " version[key] ")"
    }
}
