#!/usr/bin/env python3
"""The documentation as a test: README.md and every docs/*.md page.

    docs_test.py links  --source DIR
    docs_test.py blocks PAGE|ALL --source DIR --build DIR [--python EXE] [--fresh-builds]
    docs_test.py library PAGE|ALL --source DIR --build DIR [--cxx COMPILER]
    docs_test.py list   --source DIR

links    every relative link and image of every page names a file that exists,
         and every #anchor a heading of its page; links to pages that the
         README's map marks "(coming)" may be missing, and fail once the page
         exists with the mark still there.
blocks   runs the fenced blocks of one page: ```sh blocks with bash, ```python
         blocks with the build's interpreter; a ```text block marked as output
         must be found in what the block before it printed. With
         --fresh-builds it runs instead the page's blocks that configure the
         repository itself (`cmake -S .`), each building from nothing.
library  installs the build into a prefix, moves the prefix, and builds every
         ```cpp block of the pages, verbatim, as main.cpp of a project whose
         CMakeLists.txt is its page's ```cmake block, verbatim, or a minimal
         one (a project that sets no C++ standard), then runs it: a ```cpp
         block is a whole program.

The conventions (docs/architecture.md, "The documentation is tested"):
- every block runs in a scratch copy of the repository's top folder, where
  build/ is a link to the build under test; HOME and TMPDIR are scratch
  folders; standard input is empty lines without end (Enter at every
  pause; a command that reads its input to the end never ends);
  the network is cut off (a new network namespace) where the system allows;
- a ```sh block runs under `set -e -o pipefail`: every command must succeed;
- markers are HTML comments on the line just above a fence:
    <!-- not run: REASON -->   the block is listed with its reason, not run
    <!-- run by PATH -->       another test (PATH) runs it; listed
    <!-- file: PATH -->        the block is written to PATH in the copies of
                               the page's blocks that follow it
    <!-- output -->            (```text) lines the block above must print, in
                               this order (others may come between); a line
                               `...` is left out, and `...` within a line
                               stands for any text
    <!-- timeout: SECONDS -->  a longer time bound than the default
- fences other than sh, python, cpp, cmake and text are refused, and so is
  an indented code block, so that nothing is skipped silently.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

KINDS = ("sh", "python", "cpp", "cmake", "text")
MARKER = re.compile(r"^\s*<!--\s*(not run|run by|file|output|timeout)\s*:?\s*(.*?)\s*-->\s*$")
# A fence: its info string holds no backtick (a line that starts with
# inline code, as ```` ```sh ````, opens no block).
FENCE = re.compile(r"^(\s*)(```+)\s*([^\s`]*)[^`]*$")
FRESH_BUILD = re.compile(r"\bcmake\s+(?:[^\n;&|]*\s)?-S\s*\.(?=\s|$)")
DEFAULT_TIMEOUT = 180
FRESH_TIMEOUT = 1800
# Standard input of every block: empty lines without end, so that every
# pause of the console program passes, in every command of a block.
FEEDER = ["bash", "-c", 'yes "" 2>/dev/null | "$@"', "feeder"]


class Block:
    def __init__(self, page, line, kind, text, markers):
        self.page, self.line, self.kind, self.text = page, line, kind, text
        self.markers = markers  # list of (name, value)

    def marker(self, name):
        for n, v in self.markers:
            if n == name:
                return v
        return None

    def where(self):
        return f"{self.page}:{self.line}"


def pages(source):
    found = ["README.md"]
    docs = os.path.join(source, "docs")
    if os.path.isdir(docs):
        found += sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))
    return found


def parse(source, page):
    """The fenced blocks of a page, and the faults of its fences."""
    lines = open(os.path.join(source, page), encoding="utf-8").read().split("\n")
    blocks, faults, markers = [], [], []
    i = 0
    previous_blank, previous_text = True, ""
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        if m:
            indent, fence, kind = m.group(1), m.group(2), m.group(3)
            body, j = [], i + 1
            while j < len(lines) and not lines[j].strip().startswith(fence):
                body.append(lines[j][len(indent):] if lines[j].startswith(indent) else lines[j])
                j += 1
            if j == len(lines):
                faults.append(f"{page}:{i + 1}: a fence that is never closed")
            if kind not in KINDS:
                faults.append(f"{page}:{i + 1}: a block fenced ```{kind or '(nothing)'}: "
                              f"use one of {', '.join(KINDS)}")
            blocks.append(Block(page, i + 1, kind, "\n".join(body) + "\n", markers))
            markers = []
            i = j + 1
            # After a fence at the margin an indented line is a code block;
            # after one inside a list item it continues the item.
            previous_blank, previous_text = False, ("" if not indent else "- ")
            continue
        mk = MARKER.match(line)
        if mk:
            markers.append((mk.group(1), mk.group(2)))
        elif line.strip():
            markers = []
        if (line.startswith("    ") and line.strip() and previous_blank
                and not re.match(r"^\s*([-*+]|\d+\.)\s", previous_text)
                and not previous_text.startswith((" ", "|", "```"))):
            faults.append(f"{page}:{i + 1}: an indented code block: fence it (```sh, ```text, ...)")
        if line.strip():
            if not line.startswith(" ") or re.match(r"^\s*([-*+]|\d+\.)\s", line):
                previous_text = line
            previous_blank = False
        else:
            previous_blank = True
        i += 1
    return blocks, faults


# ---------------------------------------------------------------- links

def strip_code(text):
    """The page without its fenced blocks and inline code, line numbers kept."""
    out, fence = [], None
    for line in text.split("\n"):
        m = FENCE.match(line)
        if fence:
            if line.strip().startswith(fence):
                fence = None
            out.append("")
            continue
        if m:
            fence = m.group(2)
            out.append("")
            continue
        out.append(re.sub(r"`[^`]*`", "``", line))
    return out


def slug(heading):
    """GitHub's anchor of a heading."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def headings_with_code(source, page):
    """Anchors computed from the headings as written (inline code kept)."""
    found, seen, fence = set(), {}, None
    for line in open(os.path.join(source, page), encoding="utf-8").read().split("\n"):
        m = FENCE.match(line)
        if fence:
            if line.strip().startswith(fence):
                fence = None
            continue
        if m:
            fence = m.group(2)
            continue
        h = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if h:
            base = slug(h.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    return found


LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)(\s*\(coming\))?")


def check_links(source):
    faults, counted, coming, external = [], 0, [], 0
    cache = {}
    for page in pages(source):
        text = open(os.path.join(source, page), encoding="utf-8").read()
        for number, line in enumerate(strip_code(text), 1):
            for m in LINK.finditer(line):
                target, marked = m.group(1), bool(m.group(2))
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    external += 1
                    continue
                counted += 1
                path, _, anchor = target.partition("#")
                where = f"{page}:{number}: {target}"
                if path:
                    full = os.path.normpath(os.path.join(source, os.path.dirname(page), path))
                    rel = os.path.relpath(full, source).replace(os.sep, "/")
                    exists = os.path.exists(full)
                    if marked and exists:
                        faults.append(f"{where}: the page exists now: drop its '(coming)' mark")
                        continue
                    if marked:
                        coming.append(where)
                        continue
                    if not exists:
                        faults.append(f"{where}: no such file")
                        continue
                else:
                    rel = page
                if anchor:
                    if not rel.endswith(".md"):
                        faults.append(f"{where}: an anchor into a file that is not a page")
                        continue
                    if rel not in cache:
                        cache[rel] = headings_with_code(source, rel)
                    if anchor not in cache[rel]:
                        faults.append(f"{where}: no heading of {rel} has the anchor #{anchor}")
    for c in coming:
        print(f"coming (not checked until the page exists): {c}")
    for f in faults:
        print(f"FAULT {f}", file=sys.stderr)
    print(f"links: {counted} relative links in {len(pages(source))} pages, {len(coming)} to pages "
          f"coming, {external} external (not followed); {len(faults)} faults")
    return 1 if faults else 0


# ---------------------------------------------------------------- running blocks

def scratch_copy(source, build, where, link_build):
    """A copy of the repository's top folder in WHERE/repo, build/ linked to BUILD."""
    repo = os.path.join(where, "repo")

    def ignore(folder, names):
        top = os.path.abspath(folder) == os.path.abspath(source)
        return [n for n in names if n in (".git", "__pycache__")
                or (top and (n.startswith("build") or n.startswith(".")))]

    shutil.copytree(source, repo, symlinks=True, ignore=ignore)
    if link_build:
        os.symlink(os.path.abspath(build), os.path.join(repo, "build"))
    for d in ("home", "tmp"):
        os.makedirs(os.path.join(where, d))
    return repo


def can_cut_network():
    try:
        return subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


def run_isolated(argv, cwd, env, timeout, cut_network):
    argv = FEEDER + argv
    if cut_network:
        argv = ["unshare", "-n"] + argv
    try:
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             start_new_session=True)
    except OSError as e:
        return None, f"could not start {argv[0]}: {e}"
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        return None, out.decode(errors="replace") + f"\n[stopped after {timeout} s]"
    try:
        os.killpg(p.pid, signal.SIGKILL)  # anything the block left running
    except ProcessLookupError:
        pass
    return p.returncode, out.decode(errors="replace")


def block_env(where, build, python_dir=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CTEST", "DASHBOARD"))}
    env.update(HOME=os.path.join(where, "home"), TMPDIR=os.path.join(where, "tmp"),
               MPLBACKEND="Agg", MPLCONFIGDIR=os.path.join(where, "home", ".mpl"),
               PYTHONDONTWRITEBYTECODE="1", LC_ALL="C.UTF-8")
    if python_dir:
        env["PYTHONPATH"] = python_dir
    return env


def write_files(repo, files):
    for path, text in files:
        full = os.path.join(repo, path)
        os.makedirs(os.path.dirname(full) or ".", exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def found_in_order(expected, printed):
    """The first line of EXPECTED not found in PRINTED in order, or None."""
    got = [ln.rstrip() for ln in printed.split("\n")]
    k = 0
    for want in (ln.rstrip() for ln in expected.split("\n")):
        if not want or want.strip() == "...":
            continue
        # "..." within a line stands for any text (a time, a count that varies).
        pattern = re.compile(".*".join(re.escape(part) for part in want.split("...")) + "$")
        while k < len(got) and not pattern.match(got[k]):
            k += 1
        if k == len(got):
            return want
        k += 1
    return None


def run_blocks(args):
    cut = can_cut_network()
    if not cut:
        print("note: no network namespace here (unshare -n): blocks run with the network")
    status = 0
    for page in (pages(args.source) if args.page == "ALL" else [args.page]):
        status |= run_page(args, page, cut)
    return status


def run_page(args, page, cut):
    blocks, faults = parse(args.source, page)
    if faults:
        for f in faults:
            print(f"FAULT {f}", file=sys.stderr)
        return 1
    files, ran, listed, failed, last = [], 0, [], 0, None
    for b in blocks:
        if b.marker("file") is not None:
            files.append((b.marker("file"), b.text))
        if b.marker("not run") is not None:
            listed.append(f"{b.where()}: ```{b.kind} not run: {b.marker('not run')}")
            last = None
            continue
        if b.marker("run by") is not None:
            runner = b.marker("run by")
            if not os.path.isfile(os.path.join(args.source, runner)):
                print(f"FAULT {b.where()}: run by {runner}, which does not exist", file=sys.stderr)
                failed += 1
            listed.append(f"{b.where()}: ```{b.kind} run by {runner}")
            last = None
            continue
        if b.kind == "text" and b.marker("output") is not None:
            if last is None:
                print(f"FAULT {b.where()}: output of no block that ran", file=sys.stderr)
                failed += 1
            elif last[1] is not None:
                missing = found_in_order(b.text, last[1])
                if missing is not None:
                    print(f"FAULT {b.where()}: the output shown is not what {last[0]} prints: "
                          f"the line {missing!r} is missing from\n{last[1]}", file=sys.stderr)
                    failed += 1
            continue
        if b.kind not in ("sh", "python") or b.marker("file") is not None:
            continue
        fresh = b.kind == "sh" and bool(FRESH_BUILD.search(b.text))
        if fresh != args.fresh_builds:
            if fresh:
                listed.append(f"{b.where()}: ```sh builds the repository: run by Docs.FreshBuilds")
            last = (b.where(), None)
            continue
        ran += 1
        status, out = run_one(args, b, files, fresh, cut)
        last = (b.where(), out)
        if status != 0:
            failed += 1
            print(f"FAULT {b.where()}: ```{b.kind} block "
                  f"{'did not end in time' if status is None else f'ended with status {status}'}"
                  f":\n{b.text}--- what it printed:\n{out}", file=sys.stderr)
        else:
            print(f"ran {b.where()}: ```{b.kind}")
    for line in listed:
        print(f"listed {line}")
    print(f"{page}: {ran} blocks ran{' (fresh builds)' if args.fresh_builds else ''}, "
          f"{len(listed)} listed without running here, {failed} faults")
    return 1 if failed else 0


def run_one(args, block, files, fresh, cut):
    where = tempfile.mkdtemp(prefix="aggregate-docs.")
    try:
        repo = scratch_copy(args.source, args.build, where, link_build=not fresh)
        write_files(repo, files)
        timeout = int(block.marker("timeout") or (FRESH_TIMEOUT if fresh else DEFAULT_TIMEOUT))
        if block.kind == "sh":
            script = os.path.join(where, "block.sh")
            with open(script, "w", encoding="utf-8") as f:
                f.write("set -e -o pipefail\n" + block.text)
            return run_isolated(["bash", script], repo, block_env(where, args.build), timeout, cut)
        script = os.path.join(where, "block.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(block.text)
        env = block_env(where, args.build, os.path.join(os.path.abspath(args.build), "python"))
        return run_isolated([args.python, script], repo, env, timeout, cut)
    finally:
        shutil.rmtree(where, ignore_errors=True)


# ---------------------------------------------------------------- the library snippet

DEFAULT_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(snippet LANGUAGES CXX)
find_package(aggregate 1.0 REQUIRED)
add_executable(snippet main.cpp)
target_link_libraries(snippet PRIVATE aggregate::aggregate)
"""


def cpp_projects(source, names):
    """(block, CMakeLists.txt text) for every C++ block of the pages, and faults."""
    found, faults, listed = [], [], []
    for page in names:
        blocks, page_faults = parse(source, page)
        faults += page_faults
        cmake = [b for b in blocks if b.kind == "cmake"]
        cpp = [b for b in blocks if b.kind == "cpp"]
        for b in cpp:
            if b.marker("not run") is not None:
                listed.append(f"{b.where()}: ```cpp not run: {b.marker('not run')}")
        cpp = [b for b in cpp if b.marker("not run") is None]
        if not cpp:
            continue
        if len(cmake) > 1:
            faults.append(f"{page}: {len(cmake)} ```cmake blocks: which one builds its C++?")
            continue
        project = cmake[0].text if cmake else DEFAULT_PROJECT
        if cmake and re.search(r"CMAKE_CXX_STANDARD|cxx_std_|-std=", project):
            faults.append(f"{cmake[0].where()}: the project sets a C++ standard of its own")
            continue
        found += [(b, project) for b in cpp]
    return found, faults, listed


def run_library(args):
    names = pages(args.source) if args.page == "ALL" else [args.page]
    projects, faults, listed = cpp_projects(args.source, names)
    for f in faults:
        print(f"FAULT {f}", file=sys.stderr)
    if faults:
        return 1
    if not projects:
        print("FAULT no ```cpp block to build", file=sys.stderr)
        return 1
    where = tempfile.mkdtemp(prefix="aggregate-library.")
    failed = 0
    try:
        def step(argv, cwd=where):
            p = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=600,
                               stdin=subprocess.DEVNULL)
            if p.returncode != 0:
                raise RuntimeError(f"{' '.join(argv)} ended with {p.returncode}:\n"
                                   f"{p.stdout}{p.stderr}")
            return p.stdout
        step(["cmake", "--install", args.build, "--prefix", os.path.join(where, "installed")])
        moved = os.path.join(where, "moved", "prefix")
        os.makedirs(os.path.dirname(moved))
        os.rename(os.path.join(where, "installed"), moved)
        for n, (b, project) in enumerate(projects, 1):
            proj = os.path.join(where, f"project{n}")
            os.makedirs(proj)
            write_files(proj, [("CMakeLists.txt", project), ("main.cpp", b.text)])
            try:
                step(["cmake", "-S", proj, "-B", os.path.join(proj, "build"),
                      f"-DCMAKE_PREFIX_PATH={moved}", f"-DCMAKE_CXX_COMPILER={args.cxx}"])
                step(["cmake", "--build", os.path.join(proj, "build")])
                exes = [f for f in os.listdir(os.path.join(proj, "build"))
                        if os.access(os.path.join(proj, "build", f), os.X_OK)
                        and os.path.isfile(os.path.join(proj, "build", f))]
                if len(exes) != 1:
                    raise RuntimeError(f"the project made {len(exes)} programs: {exes}")
                run = os.path.join(proj, "run")
                os.makedirs(run)
                out = step([os.path.join(proj, "build", exes[0])], cwd=run)
                print(f"built and ran {b.where()} against the moved prefix "
                      f"({exes[0]}: {out.strip() or 'no output'}; files {sorted(os.listdir(run))})")
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                failed += 1
                print(f"FAULT {b.where()}: {e}", file=sys.stderr)
    except (RuntimeError, subprocess.TimeoutExpired, OSError) as e:
        print(f"FAULT installing the package: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(where, ignore_errors=True)
    for line in listed:
        print(f"listed {line}")
    print(f"{len(projects)} C++ blocks built against an installed and moved prefix, "
          f"{len(listed)} listed without building, {failed} faults")
    return 1 if failed else 0


def list_blocks(args):
    status = 0
    for page in pages(args.source):
        blocks, faults = parse(args.source, page)
        for f in faults:
            print(f"FAULT {f}")
            status = 1
        for b in blocks:
            how = "shown"
            if b.marker("not run") is not None:
                how = f"not run: {b.marker('not run')}"
            elif b.marker("run by") is not None:
                how = f"run by {b.marker('run by')}"
            elif b.marker("file") is not None:
                how = f"written to {b.marker('file')}"
                if b.kind == "cpp":
                    how += "; built verbatim against an installed and moved prefix"
            elif b.kind == "text" and b.marker("output") is not None:
                how = "output compared"
            elif b.kind == "sh":
                how = "fresh build" if FRESH_BUILD.search(b.text) else "run"
            elif b.kind == "python":
                how = "run"
            elif b.kind == "cpp":
                how = "built verbatim against an installed and moved prefix"
            elif b.kind == "cmake":
                how = "the project of the page's C++ blocks"
            print(f"{b.where()}: ```{b.kind}: {how}")
    return status


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("mode", choices=("links", "blocks", "library", "list"))
    ap.add_argument("page", nargs="?")
    ap.add_argument("--source", required=True)
    ap.add_argument("--build")
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("--cxx", default="c++")
    ap.add_argument("--fresh-builds", action="store_true")
    args = ap.parse_args()
    args.source = os.path.abspath(args.source)
    if args.mode == "links":
        return check_links(args.source)
    if args.mode == "list":
        return list_blocks(args)
    if not args.page or not args.build:
        ap.error(f"{args.mode} needs a PAGE and --build")
    args.build = os.path.abspath(args.build)
    if args.mode == "blocks":
        return run_blocks(args)
    return run_library(args)


if __name__ == "__main__":
    sys.exit(main())
