"""Checks the tables of the Windows installer INSTALLER by the rules of
Windows Installer's validation (its ICEs) that apply to them, each as
Microsoft's page for it reads (learn.microsoft.com/windows/win32/msi/iceNN),
with the tables as msiinfo exports them; writes a line for each fault,
naming the rule, and exits 1 if there is one. No ICE runner works on
Linux. ICE105 applies to a package that may install per user, which this
one, with ALLUSERS 1, may not: it checks that it is so.
Usage: python3 ice.py INSTALLER"""
import re
import subprocess
import sys

# The folders of a user's profile (Windows Installer's system folder
# properties); those of PER_USER never vary with ALLUSERS (ICE91's list).
PER_USER = {"AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder", "PrintHoodFolder",
            "RecentFolder", "SendToFolder", "MyPicturesFolder", "LocalAppDataFolder"}
PROFILE = PER_USER | {"DesktopFolder", "ProgramMenuFolder", "StartMenuFolder", "StartupFolder", "TemplateFolder",
                      "AdminToolsFolder"}
# ICE105: the system folders that a per-user package may not name.
SYSTEM = {"AdminToolsFolder", "CommonAppDataFolder", "FontsFolder", "System16Folder", "System64Folder",
          "SystemFolder", "TempFolder", "WindowsFolder", "WindowsVolume"}
HKCU, HKLM = "1", "2"

# ICE03 checks each column by the type that Windows Installer's _Validation
# table gives it: those of the columns of these tables that hold an
# Identifier, a GUID, a Version or a Language, and where each foreign key
# leads. Whether a column may be Null, the types of msiinfo's export give.
IDENTIFIER = {("Component", "Component"), ("Component", "Directory_"), ("Component", "KeyPath"),
              ("File", "File"), ("File", "Component_"), ("Directory", "Directory"),
              ("Directory", "Directory_Parent"), ("Environment", "Environment"), ("Environment", "Component_"),
              ("Registry", "Registry"), ("Registry", "Component_"), ("Feature", "Feature"),
              ("FeatureComponents", "Feature_"), ("FeatureComponents", "Component_"), ("CustomAction", "Action"),
              ("Property", "Property"), ("AppSearch", "Property"), ("AppSearch", "Signature_"),
              ("RegLocator", "Signature_"), ("MsiFileHash", "File_"), ("Upgrade", "ActionProperty"),
              ("InstallExecuteSequence", "Action"), ("InstallUISequence", "Action"),
              ("AdminExecuteSequence", "Action"), ("AdminUISequence", "Action"), ("AdvtExecuteSequence", "Action")}
GUID = {("Component", "ComponentId"), ("Upgrade", "UpgradeCode")}
VERSION = {("Upgrade", "VersionMin"), ("Upgrade", "VersionMax")}
LANGUAGE = {("File", "Language")}
FOREIGN = {("File", "Component_"): "Component", ("Component", "Directory_"): "Directory",
           ("Directory", "Directory_Parent"): "Directory", ("Environment", "Component_"): "Component",
           ("Registry", "Component_"): "Component", ("FeatureComponents", "Feature_"): "Feature",
           ("FeatureComponents", "Component_"): "Component", ("MsiFileHash", "File_"): "File",
           ("AppSearch", "Signature_"): "RegLocator"}


def tables(installer):
    """Each table of INSTALLER: its columns, their types, its keys and its
    rows, each a dict by column, None for Null."""
    names = subprocess.run(["msiinfo", "tables", installer], check=True, capture_output=True, text=True).stdout
    found = {}
    for name in names.split():
        if name.startswith("_"):
            continue
        lines = subprocess.run(["msiinfo", "export", installer, name], check=True, capture_output=True,
                               text=True).stdout.replace("\r", "").split("\n")
        columns, types, keys = lines[0].split("\t"), lines[1].split("\t"), lines[2].split("\t")[1:]
        rows = [dict(zip(columns, (v if v != "" else None for v in line.split("\t")))) for line in lines[3:] if line]
        found[name] = {"columns": columns, "types": dict(zip(columns, types)), "keys": keys, "rows": rows}
    return found


def rows(db, name):
    return db.get(name, {"rows": []})["rows"]


def folder_of(db, directory):
    """The folders from DIRECTORY up to the root, by the Directory table."""
    parents = {r["Directory"]: r["Directory_Parent"] for r in rows(db, "Directory")}
    chain = []
    while directory and directory not in chain:
        chain.append(directory)
        directory = parents.get(directory)
    return chain


def under(db, directory, folders):
    """Whether DIRECTORY is one of FOLDERS or under one."""
    return bool(set(folder_of(db, directory)) & folders)


def ice03(db):
    problems = []
    for name, table in db.items():
        seen = set()
        for row in table["rows"]:
            key = tuple(row[k] for k in table["keys"])
            if key in seen:
                problems.append(f"{name}: the primary key {key} stands twice")
            seen.add(key)
            for column, value in row.items():
                where = f"{name}.{column} '{value}'"
                if value is None:
                    if table["types"][column][:1].islower():
                        problems.append(f"{name}.{column} is Null, and may not be")
                    continue
                if (name, column) in IDENTIFIER and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.]*", value):
                    problems.append(f"{where} is no Identifier: letters, digits, _ and ., starting with a letter or _")
                if (name, column) in GUID and not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", value):
                    problems.append(f"{where} is no GUID in braces and upper case")
                if (name, column) in VERSION and not re.fullmatch(r"\d+(\.\d+){0,3}", value):
                    problems.append(f"{where} is no Version")
                if (name, column) in LANGUAGE and not re.fullmatch(r"\d+(,\d+)*", value):
                    problems.append(f"{where} is no Language")
                target = FOREIGN.get((name, column))
                if target and value not in {r[db[target]["keys"][0]] for r in rows(db, target) if db[target]["keys"]}:
                    problems.append(f"{where} names no row of {target}")
    # File.Version is a Version, or the key of the file that it is a companion of.
    files = {r["File"] for r in rows(db, "File")}
    for row in rows(db, "File"):
        if row["Version"] and row["Version"] not in files and not re.fullmatch(r"\d+(\.\d+){0,3}", row["Version"]):
            problems.append(f"File.Version '{row['Version']}' is no Version, nor a file's key")
    return problems


def ice38(db):
    return [f"the component {c['Component']} installs to the user's profile, and its KeyPath is no registry key under HKCU"
            for c in rows(db, "Component") if under(db, c["Directory_"], PROFILE) and not hkcu_key(db, c)]


def hkcu_key(db, component):
    """Whether COMPONENT's KeyPath is a registry key of its own under HKCU."""
    if not int(component["Attributes"] or 0) & 4:
        return False
    return any(r["Registry"] == component["KeyPath"] and r["Root"] == HKCU and r["Component_"] == component["Component"]
               for r in rows(db, "Registry"))


def ice43(db):
    features = {r["Feature"] for r in rows(db, "Feature")}
    components = {c["Component"]: c for c in rows(db, "Component")}
    return [f"the shortcut {s['Shortcut']} is not advertised, and its component's KeyPath is no registry key under HKCU"
            for s in rows(db, "Shortcut") if s["Target"] not in features
            and not hkcu_key(db, components.get(s["Component_"], {"Attributes": 0}))]


def ice57(db):
    """A component's resources are all per-machine, or all per-user: its
    files by their folder, and its registry entries by their root (HKCR and
    -1 follow ALLUSERS)."""
    def of_folder(directory):
        if under(db, directory, PER_USER):
            return "per-user"
        return "either" if under(db, directory, PROFILE) else "per-machine"
    kinds = {}
    for row in rows(db, "File"):
        component = next((c for c in rows(db, "Component") if c["Component"] == row["Component_"]), None)
        if component:
            kinds.setdefault(row["Component_"], set()).add(of_folder(component["Directory_"]))
    for row in rows(db, "Registry"):
        kinds.setdefault(row["Component_"], set()).add(
            {HKCU: "per-user", "3": "per-user", HKLM: "per-machine"}.get(row["Root"], "either"))
    return [f"the component {c} has {' and '.join(sorted(k))} data" for c, k in sorted(kinds.items()) if len(k) > 1]


def ice60(db):
    files, fonts = {r["File"] for r in rows(db, "File")}, {r["File_"] for r in rows(db, "Font")}
    hashed = {r["File_"] for r in rows(db, "MsiFileHash")}
    problems = []
    for row in rows(db, "File"):
        if not row["Version"] or row["Version"] in files:
            continue
        if row["File"] in hashed:
            problems.append(f"the file {row['File']} is versioned, and cannot be hashed: it has a row in MsiFileHash")
        if not row["Language"] and row["File"] not in fonts:
            problems.append(f"the file {row['File']} is versioned and not a font, and has no Language")
    return problems


def ice64(db):
    removed = {r["DirProperty"] for r in rows(db, "RemoveFile") if r["FileName"] is None}
    return [f"the directory {d['Directory']} is in the user's profile, and not in the RemoveFile table"
            for d in rows(db, "Directory")
            if d["Directory"] not in PROFILE and under(db, d["Directory"], PROFILE) and d["Directory"] not in removed]


def ice91(db):
    components = {c["Component"]: c["Directory_"] for c in rows(db, "Component")}
    return [f"the file {f['File']} is installed into a folder of the user's own, which ALLUSERS does not change"
            for f in rows(db, "File") if under(db, components.get(f["Component_"]), PER_USER)]


def ice105(db):
    properties = {r["Property"]: r["Value"] for r in rows(db, "Property")}
    if properties.get("ALLUSERS") == "1" and "MSIINSTALLPERUSER" not in properties:
        return []
    problems = [f"the custom action {a['Action']} runs elevated" for a in rows(db, "CustomAction")
                if int(a["Type"]) & 0xC00 == 0xC00]
    problems += [f"the Directory table names {d['Directory']}" for d in rows(db, "Directory") if d["Directory"] in SYSTEM]
    problems += [f"the service {s['ServiceInstall']} is installed" for s in rows(db, "ServiceInstall")]
    problems += [f"the registry entry {r['Registry']} is under HKEY_LOCAL_MACHINE" for r in rows(db, "Registry")
                 if r["Root"] == HKLM]
    return [f"a package that may install per user: {p}" for p in problems]


RULES = {"ICE03": ice03, "ICE38": ice38, "ICE43": ice43, "ICE57": ice57, "ICE60": ice60, "ICE64": ice64,
         "ICE91": ice91, "ICE105": ice105}

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        db = tables(sys.argv[1])
    except (OSError, IndexError, subprocess.CalledProcessError) as why:
        sys.exit(f"msiinfo cannot read the tables of {sys.argv[1]}: {why}")
    try:
        found = [f"{rule}: {problem}" for rule, check in RULES.items() for problem in check(db)]
    except (ValueError, KeyError, TypeError) as why:
        sys.exit(f"the tables of {sys.argv[1]} are malformed: {why!r}")
    print("\n".join(found), end="\n" if found else "")
    sys.exit(1 if found else 0)
