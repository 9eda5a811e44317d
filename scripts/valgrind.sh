#!/usr/bin/env bash
# Builds the native target in build/valgrind (RelWithDebInfo) and runs every
# native test under Valgrind's memcheck: bash scripts/valgrind.sh [REGEX]
# (REGEX: only the CTest tests whose name it matches).
#
# A test that is a program of ours runs under memcheck, with the children it
# starts (fresh processes in private layouts) traced too.  A test that is a
# script (bash, cmake -P) runs as it is, and each program of ours that it is
# handed (modhost, the fixture writer, the composer) runs under memcheck
# through a wrapper.  Any memcheck error, and any definite leak, fails the
# test.  Reports: build/valgrind/valgrind-logs/<test>.*.log.
#
# Suppressions (scripts/valgrind.supp) cover system libraries only, each
# with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/valgrind
filter=${1:-}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

command -v valgrind >/dev/null || { echo "valgrind: install Debian's valgrind package" >&2; exit 1; }
cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$jobs"

export VALGRIND_BUILD=$build VALGRIND_ROOT=$root VALGRIND_FILTER=$filter
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import concurrent.futures, json, os, re, shlex, stat, subprocess, sys

build = os.environ["VALGRIND_BUILD"]
root = os.environ["VALGRIND_ROOT"]
wanted = re.compile(os.environ["VALGRIND_FILTER"] or ".")
logs = os.path.join(build, "valgrind-logs")
wrappers = os.path.join(build, "valgrind-wrappers")
os.makedirs(logs, exist_ok=True)
os.makedirs(wrappers, exist_ok=True)
for old in os.listdir(logs):
    os.remove(os.path.join(logs, old))

memcheck = ["valgrind", "--tool=memcheck", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--error-exitcode=1", "--num-callers=40", "--trace-children=yes",
            "--suppressions=" + os.path.join(root, "scripts", "valgrind.supp")]

def ours(path):
    """An ELF program built in this tree."""
    if not path.startswith(build + "/") or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"

def wrapper(test, program):
    """A script that runs `program` under memcheck, for a test script to call."""
    path = os.path.join(wrappers, test + "-" + os.path.basename(program))
    log = os.path.join(logs, test + "." + os.path.basename(program) + ".%p.log")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec " + shlex.join(memcheck + ["--log-file=" + log, program]) + " \"$@\"\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path

def wrapped(test, word):
    """The word with any program of ours in it, alone or as -DNAME=value, wrapped."""
    name, eq, value = word.partition("=")
    if eq and name.startswith("-D") and ours(value):
        return name + "=" + wrapper(test, value)
    return wrapper(test, word) if ours(word) else word

def command_of(test):
    command = test["command"]
    name = test["name"]
    if ours(command[0]):
        log = os.path.join(logs, name + ".%p.log")
        return memcheck + ["--log-file=" + log] + command
    return [wrapped(name, word) for word in command]

def run(test):
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = dict(os.environ)
    for pair in props.get("ENVIRONMENT", []):
        key, _, value = pair.partition("=")
        env[key] = value
    cwd = props.get("WORKING_DIRECTORY", build)
    with open(os.path.join(logs, test["name"] + ".out"), "w") as out:
        try:
            rc = subprocess.run(command_of(test), cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                timeout=3600).returncode
        except subprocess.TimeoutExpired:
            rc = "timeout"
    return test["name"], rc

tests = [t for t in json.load(sys.stdin)["tests"] if "command" in t and wanted.search(t["name"])]
failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for name, rc in pool.map(run, tests):
        print(("passed " if rc == 0 else "FAILED ") + name + ("" if rc == 0 else " (" + str(rc) + ")"), flush=True)
        if rc != 0:
            failed.append(name)
for name in failed:
    for log in sorted(os.listdir(logs)):
        if log.startswith(name + "."):
            text = open(os.path.join(logs, log), errors="replace").read()
            if re.search(r"ERROR SUMMARY: [1-9]", text) or log.endswith(".out"):
                print("==== " + log + "\n" + text[-6000:])
print("valgrind: %d passed, %d failed" % (len(tests) - len(failed), len(failed)))
sys.exit(1 if failed else 0)
'
