#!/usr/bin/env python3
"""graftdoc's benchmark. In one run, with the tools alternated run by run
and every output removed before its run, it times and prints medians:

  0. varied text (bench/varied.py: random words, fonts, math, tables,
     footnotes, rules, colour specials, no paragraph repeated): a plain TeX
     DVI document of about 120 MB, an XeLaTeX XDV one of about 70 MB and a
     pLaTeX tate one of about 37 MB, graftdoc (all CPUs, 6, 4, 2 and 1
     under taskset) against cat on tmpfs;
  1. the 121 MB plain TeX document big.dvi, one paragraph repeated:
     graftdoc (all CPUs, 6, 4, 2 and 1 under taskset) against cat,
     dviselect and dviconcat on tmpfs, and durably (file and folder synced,
     as graftdoc does) on a disk file system;
  2. the cost of pasting: paper/figure pairs at 1x and 4x the pages (the
     4x figure document larger than 16 MiB), each paper against its control
     (the same bytes, pasting nothing), per paste, and its growth exponent;
  3. a 50 KB paper with 10 pastes, made by TeX from the shipped example,
     against cat;
  4. the cases that must grow with the work only: many fonts in a main
     document, many fonts across a main document and a source, many source
     documents, pastes alternating between two figure documents, each at
     1x, 4x and 16x, with the growth exponent;
  5. one page far larger than the scan ahead's chunks, among 16 MiB of text
     pages: a page holding one special of 80 MiB, and a page of 160 MiB of
     rules, with the scan ahead (all CPUs, 2 under taskset) beside 1 CPU;

with the peak resident memory of each (one more run under /usr/bin/time). Then dvitype
reads every output at output levels 4 and 0, and the test suite's DVI
checker reads them too. With --baseline-rev REV it builds graftdoc at that
git revision as well and times it beside today's on the varied and big
documents (every CPU count), the pastes, the small paper and the huge
pages.

    bench/run.py [--runs N] [--baseline-rev REV] [--dir DIR] [--disk-dir DIR]
"""
import argparse
import hashlib
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(src, build_dir, options=()):
    subprocess.run(["cmake", "-S", src, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DGRAFTDOC_TESTS=OFF",
                    *options], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "graftdoc")


def build_revision(rev):
    """graftdoc as it was at a git revision, built beside today's."""
    base = os.path.join(ROOT, "build-bench", "baseline-" + rev)
    src = os.path.join(base, "src")
    if not os.path.isdir(src):
        os.makedirs(src)
        archive = subprocess.run(["git", "-C", ROOT, "archive", rev], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    return build(src, os.path.join(base, "build"))


def fsync_path(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


class Tool:
    """One way of making one output: argv, run in `cwd`, writing `output`
    (through standard output when `stdout` is set); `durable`: the output
    and its folder are synced afterwards, inside the timing."""

    def __init__(self, argv, cwd, output, stdout=False, durable=False):
        self.argv, self.cwd, self.output, self.stdout, self.durable = argv, cwd, output, stdout, durable

    def run(self, argv=None):
        path = os.path.join(self.cwd, self.output)
        if os.path.exists(path):
            os.remove(path)
        out = open(path, "wb") if self.stdout else subprocess.DEVNULL
        start = time.perf_counter()
        status = subprocess.run(argv or self.argv, cwd=self.cwd, stdout=out, stderr=subprocess.DEVNULL).returncode
        if self.stdout:
            out.close()
        if self.durable:
            fsync_path(path)
            fsync_path(self.cwd)
        elapsed = time.perf_counter() - start
        if status != 0:
            sys.exit(f"failed: {' '.join(argv or self.argv)}")
        return elapsed

    def peak(self):
        """Peak resident memory in KiB, from one more run under /usr/bin/time
        (untimed: time's own start-up would weigh on a short run)."""
        report = os.path.join(self.cwd, ".peak")
        self.run(["/usr/bin/time", "-f", "%M", "-o", report] + self.argv)
        with open(report) as f:
            return int(f.read().split()[-1])


def measure(tools, runs):
    """Alternates the tools run by run; medians, and peak memory (KiB)."""
    times = {name: [] for name in tools}
    for _ in range(runs):
        for name, tool in tools.items():
            times[name].append(tool.run())
    peak = {name: tool.peak() for name, tool in tools.items()}
    return {name: statistics.median(v) for name, v in times.items()}, peak


def mark(value, target):
    return f"{value:.3f} (target <= {target}: {'met' if value <= target else 'MISSED'})"


# The CPU counts timed on the large documents, by taskset mask (None: all).
CPU_MASKS = (("", None), (" 6 CPUs", "0-5"), (" 4 CPUs", "0-3"), (" 2 CPUs", "0,1"), (" 1 CPU", "0"))


def with_mask(mask, argv):
    return (["taskset", "-c", mask] if mask else []) + argv


def make_varied(d, flavour, paragraphs):
    """A varied-text document made by TeX from bench/varied.py's source;
    made again only when the source changes."""
    sys.path.insert(0, os.path.join(ROOT, "bench"))
    import varied
    name = {"plain": "varied", "xelatex": "varied-xe", "tate": "varied-tate"}[flavour]
    out = name + (".xdv" if flavour == "xelatex" else ".dvi")
    tex = os.path.join(d, name + ".tex")
    fresh = tex + ".new"
    varied.write(fresh, flavour, paragraphs)
    if os.path.exists(os.path.join(d, out)) and os.path.exists(tex) and \
            open(tex, "rb").read() == open(fresh, "rb").read():
        os.remove(fresh)
        return out
    os.replace(fresh, tex)
    engine = {"plain": ["tex"], "xelatex": ["xelatex", "-no-pdf"], "tate": ["platex"]}[flavour]
    subprocess.run(engine + ["-interaction=batchmode", name + ".tex"], cwd=d, check=True, stdout=subprocess.DEVNULL)
    return out


def varied_documents(args, d, graftdoc, baseline):
    """graftdoc against cat on each varied-text document, at every CPU count."""
    binaries = {"graftdoc": graftdoc, **({"baseline": baseline} if baseline else {})}
    # document, targets by CPU label (x cat)
    cases = ((make_varied(d, "plain", args.varied_paragraphs), "plain TeX DVI",
              {"": 1.0, " 6 CPUs": 1.0, " 4 CPUs": 1.0, " 2 CPUs": 1.6, " 1 CPU": 3.0}),
             (make_varied(d, "xelatex", args.varied_xe_paragraphs), "XeLaTeX XDV", {"": 1.0}),
             (make_varied(d, "tate", args.varied_tate_paragraphs), "pLaTeX tate", {" 1 CPU": 2.5}))
    outputs = []
    print(f"0. varied text; {args.runs} runs each; medians")
    for doc, what, targets in cases:
        tag = doc.split(".")[0]
        tools = {"cat": Tool(["cat", doc], d, f"out-{tag}-cat.dvi", stdout=True)}
        for b, path in binaries.items():
            for label, mask in CPU_MASKS:
                out = f"out-{tag}-{b}{label.replace(' ', '-').lower()}.dvi"
                tools[b + label] = Tool(with_mask(mask, [path, doc, out]), d, out)
        med, peak = measure(tools, args.runs)
        size_mb = os.path.getsize(os.path.join(d, doc)) / 1e6
        print(f"\n  {doc} ({what}, {size_mb:.1f} MB):")
        print(f"  {'tool':<20}{'seconds':>9}{'peak MiB':>10}{'x cat':>8}" + ("  x baseline" if baseline else ""))
        for name in tools:
            line = f"  {name:<20}{med[name]:>9.3f}{peak[name] / 1024:>10.1f}{med[name] / med['cat']:>8.2f}"
            if baseline and name.startswith("graftdoc"):
                line += f"{med[name] / med[name.replace('graftdoc', 'baseline')]:>12.2f}"
            print(line)
        print("  targets: " + ", ".join(f"{(label.strip() or 'all CPUs')} x cat "
                                        f"{mark(med['graftdoc' + label] / med['cat'], t)}"
                                        for label, t in targets.items()))
        outputs += [os.path.join(d, t.output) for t in tools.values()]
    return outputs


def make_big(d, paragraphs):
    """big.dvi, made by plain TeX from the long test document, repeated."""
    tex = os.path.join(d, "big.tex")
    source = open(os.path.join(ROOT, "tests", "data", "longdoc.tex")).read()
    source = source.replace(r"\ifnum\n<200", rf"\ifnum\n<{paragraphs}")
    # Long section numbers must not make lines overfull (dvitype would warn).
    source = "\\tolerance=10000 \\emergencystretch=3em\n" + source
    if os.path.exists(os.path.join(d, "big.dvi")) and os.path.exists(tex) and open(tex).read() == source:
        return
    open(tex, "w").write(source)
    subprocess.run(["tex", "-interaction=batchmode", "big.tex"], cwd=d, check=True, stdout=subprocess.DEVNULL)


def make_paper10(d):
    """The shipped example paper with 10 pastes instead of 5 (about 50 KB)."""
    for name in ("figures.dvi", "logo.dvi"):
        shutil.copy(os.path.join(ROOT, "examples", name), d)
    source = open(os.path.join(ROOT, "examples", "paper.tex")).read()
    loop = r"\loop\lorem\advance\n by 1 \ifnum\n<120 \repeat"
    paste = r"\paste{figures}{2}{0.8in}"
    parts = [rf"\n=0 \loop\lorem\advance\n by 1 \ifnum\n<24 \repeat" for _ in range(5)]
    source = source.replace(loop, ("\n" + paste + "\n").join(parts) + "\n" + paste)
    open(os.path.join(d, "paper10.tex"), "w").write(source)
    subprocess.run(["tex", "-interaction=batchmode", "paper10.tex"], cwd=d, check=True, stdout=subprocess.DEVNULL)


def pastes_in(path):
    return open(path, "rb").read().count(b"graftdoc: ")


def dvitype_complaint(path, level, program="dvitype"):
    """What dvitype says against the file at one output level, other than
    the specials' own texts and the text it lists ([...] lines at level 4:
    the papers' random words spell "error" now and then); "" when nothing.
    The listing is filtered as it streams: at level 4 it is gigabytes for
    big.dvi."""
    script = (f"set -o pipefail; {program} -output-level={level} '{path}' | "
              "grep -v -e \"xxx '\" -e 'Output level' -e '^\\[.*\\]$' | "
              "grep -m3 -e error -e Error -e '!' -e warning -e Warning")
    r = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
    if r.returncode == 1:  # grep found nothing, and dvitype ended well
        return ""
    return r.stdout.strip() or f"exit status {r.returncode} {r.stderr.strip()}"


def check_outputs(paths, check_dvi, many_fonts):
    """dvitype at levels 4 and 0, and the suite's checker, on every output;
    a file with the same bytes as one read already is said to be so.
    dvitype's tables hold about 190 fonts: the outputs in `many_fonts`
    have thousands, and only the checker reads them."""
    print("\nEvery output, read by dvitype or pdvitype (output levels 4 and 0) and by the test suite's DVI checker:")
    seen = {}
    bad = 0
    for path in paths:
        digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
        name = path
        if digest in seen:
            print(f"  {name}: the same bytes as {seen[digest]}")
            continue
        seen[digest] = name
        # dvitype reads no XDV; pTeX's documents are pdvitype's.
        levels = () if path in many_fonts or "varied-xe" in path else (4, 0)
        program = "pdvitype" if "varied-tate" in path else "dvitype"
        said = [f"level {lv}: {c}" for lv in levels if (c := dvitype_complaint(path, lv, program))]
        checker = subprocess.run([check_dvi, path], capture_output=True, text=True).stdout.strip()
        if not checker.endswith(": sound"):
            said.append("checker: " + checker)
        bad += bool(said)
        verdict = "accepted" + (" by the checker (XDV, or more fonts than dvitype holds)" if not levels else "")
        print(f"  {name}: " + (verdict if not said else "REJECTED " + "; ".join(said)))
    return bad


def big_document(args, d, disk, graftdoc, baseline):
    size_mb = os.path.getsize(os.path.join(d, "big.dvi")) / 1e6
    listing = subprocess.run(["dvitype", "-output-level=0", "-max-pages=0", os.path.join(d, "big.dvi")],
                             capture_output=True, text=True).stdout
    total = listing[listing.find("totalpages=") + 11:].split()[0] if "totalpages=" in listing else "?"
    print(f"1. big.dvi (plain TeX): {size_mb:.1f} MB, {total} pages; {args.runs} runs each; medians")

    def rows(where, durable):
        t = {"cat": Tool(["cat", "big.dvi"], where, "out-cat.dvi", stdout=True, durable=durable)}
        for b, path in (("graftdoc", graftdoc), ("baseline", baseline)):
            if not path:
                continue
            for label, mask in CPU_MASKS:
                out = f"out-{b}{label.replace(' CPUs', 'cpu').replace(' CPU', 'cpu').replace(' ', '-')}.dvi"
                t[b + label] = Tool(with_mask(mask, [path, "big.dvi", out]), where, out)
        t["dviselect"] = Tool(["dviselect", "-s", "-i", "big.dvi", "-o", "out-dviselect.dvi", ":"], where,
                              "out-dviselect.dvi", durable=durable)
        t["dviconcat"] = Tool(["dviconcat", "-o", "out-dviconcat.dvi", "big.dvi"], where, "out-dviconcat.dvi",
                              durable=durable)
        return t

    results = {}
    for label, where, durable in (("tmpfs", d, False), ("disk, durable", disk, True)):
        tools = rows(where, durable)
        med, peak = measure(tools, args.runs)
        results[label] = med
        print(f"\n  {label} ({where}):")
        print(f"  {'tool':<20}{'seconds':>9}{'MB/s':>8}{'peak MiB':>10}{'x cat':>8}")
        for name in tools:
            print(f"  {name:<20}{med[name]:>9.3f}{size_mb / med[name]:>8.0f}{peak[name] / 1024:>10.1f}"
                  f"{med[name] / med['cat']:>8.2f}")
        peer = min(med["dviselect"], med["dviconcat"])
        print(f"  graftdoc / cat {med['graftdoc'] / med['cat']:.3f}, / fastest peer {med['graftdoc'] / peer:.3f}; "
              + "; ".join(f"{label.strip()} / cat {med['graftdoc' + label] / med['cat']:.3f}"
                          for label, _ in CPU_MASKS[1:]))
        if not durable:
            print(f"  targets: all CPUs x cat {mark(med['graftdoc'] / med['cat'], 1.0)}, "
                  f"2 CPUs x cat {mark(med['graftdoc 2 CPUs'] / med['cat'], 1.3)}, "
                  f"1 CPU x cat {mark(med['graftdoc 1 CPU'] / med['cat'], 2.0)}, "
                  f"x fastest peer {mark(med['graftdoc'] / peer, 0.12)}, peak MiB "
                  f"{mark(peak['graftdoc'] / 1024, 32)}")
        if baseline:
            print("  against the baseline (x cat against x cat): " +
                  ", ".join(f"{(label.strip() or 'all CPUs')} {mark(med['graftdoc' + label] / med['baseline' + label], 1.0)}"
                            for label, _ in CPU_MASKS))
    return [os.path.join(w, t.output) for w in (d, disk) for t in rows(w, False).values()]


def pastes(args, d, graftdoc, baseline):
    n1, n4 = args.pair_pages, 4 * args.pair_pages
    fig4 = os.path.getsize(os.path.join(d, f"fig{n4}.dvi"))
    print(f"\n2. pastes: papers of {n1} and {n4} pages pasting 1 to 3 figures a page from figure documents "
          f"of as many pages ({fig4 / 2**20:.1f} MiB at {n4}); {args.paste_runs} runs each; medians")
    binaries = {"graftdoc": graftdoc, **({"baseline": baseline} if baseline else {})}
    tools = {f"{b} {k}{n}": Tool([path, f"{k}{n}.dvi", f"out-{b}-{k}{n}.dvi"], d, f"out-{b}-{k}{n}.dvi")
             for b, path in binaries.items() for n in (n1, n4) for k in ("paper", "control")}
    med, peak = measure(tools, args.paste_runs)
    print(f"  {'':<10}{'pages':>7}{'pastes':>8}{'paper s':>9}{'control s':>11}{'per paste us':>14}"
          f"{'peak MiB':>10}{'figures MiB':>13}")
    per, costs = {}, {}
    for b in binaries:
        for n in (n1, n4):
            count = pastes_in(os.path.join(d, f"paper{n}.dvi"))
            cost = med[f"{b} paper{n}"] - med[f"{b} control{n}"]
            per[b, n] = cost / count
            costs[b, n] = cost
            held = os.path.getsize(os.path.join(d, f"fig{n}.dvi")) / 2**20
            print(f"  {b:<10}{n:>7}{count:>8}{med[f'{b} paper{n}']:>9.3f}{med[f'{b} control{n}']:>11.3f}"
                  f"{per[b, n] * 1e6:>14.2f}{peak[f'{b} paper{n}'] / 1024:>10.1f}{held:>13.1f}")
    growth = math.log(costs["graftdoc", n4] / costs["graftdoc", n1]) / math.log(4)
    print(f"  growth exponent of the paste cost from {n1} to {n4} pages: {mark(growth, 1.05)}")
    print(f"  peak at {n4} pages less the figure document held: "
          f"{mark(peak[f'graftdoc paper{n4}'] / 1024 - fig4 / 2**20, 16)} MiB")
    if baseline:
        for n in (n1, n4):
            print(f"  cost per paste at {n} pages against the baseline: "
                  f"{mark(per['graftdoc', n] / per['baseline', n], 1.0)}")
    return [os.path.join(d, t.output) for t in tools.values()]


def small_paper(args, d, graftdoc, shared, baseline):
    size_kb = os.path.getsize(os.path.join(d, "paper10.dvi")) / 1e3
    print(f"\n3. paper10.dvi: {size_kb:.0f} KB, {pastes_in(os.path.join(d, 'paper10.dvi'))} pastes; "
          f"{args.small_runs} runs each; medians")
    tools = {"cat": Tool(["cat", "paper10.dvi"], d, "out-small-cat.dvi", stdout=True),
             "graftdoc": Tool([graftdoc, "paper10", "out-small-graftdoc"], d, "out-small-graftdoc.dvi"),
             "graftdoc, shared libstdc++": Tool([shared, "paper10", "out-small-shared"], d, "out-small-shared.dvi")}
    if baseline:
        tools["baseline"] = Tool([baseline, "paper10", "out-small-baseline"], d, "out-small-baseline.dvi")
    med, peak = measure(tools, args.small_runs)
    for name in tools:
        print(f"  {name:<28}{med[name] * 1e3:>8.2f} ms{med[name] / med['cat']:>8.2f} x cat"
              f"{peak[name] / 1024:>8.1f} MiB")
    print(f"  target: graftdoc x cat {mark(med['graftdoc'] / med['cat'], 1.3)}")
    return [os.path.join(d, t.output) for t in tools.values()]


def growth(args, d, graftdoc):
    scales = (1, 4, 16)
    base = args.growth_base
    cases = [("fonts in a main document", lambda n: n, "fonts{}"),
             ("fonts across a main document and a source", lambda n: n // 2, "sfonts{}"),
             ("source documents of a font each", lambda n: n // 10, "sources{}"),
             ("pages of two figure documents, pastes alternating", lambda n: n // 8, "alternate{}")]
    print(f"\n4. growth: each case at 1x, 4x and 16x; {args.growth_runs} runs each; medians, and the exponent "
          f"of the time less start-up (a one-page document) from 1x to 16x")
    tools = {"start-up": Tool([graftdoc, os.path.join(ROOT, "examples", "logo.dvi"), "out-g-startup.dvi"], d,
                              "out-g-startup.dvi")}
    for _, size, pattern in cases:
        for s in scales:
            name = pattern.format(size(base * s))
            tools[name] = Tool([graftdoc, name, f"out-g-{name}"], d, f"out-g-{name}.dvi")
    med, peak = measure(tools, args.growth_runs)
    start = med["start-up"]
    print(f"  start-up {start * 1e3:.2f} ms")
    for label, size, pattern in cases:
        names = [pattern.format(size(base * s)) for s in scales]
        counts = ", ".join(str(size(base * s)) for s in scales)
        t = [med[n] for n in names]
        work = [max(x - start, 1e-6) for x in t]
        exponent = math.log(work[2] / work[0]) / math.log(16)
        print(f"  {label} ({counts}): " + ", ".join(f"{x * 1e3:.1f} ms" for x in t) +
              f"; peak {max(peak[n] for n in names) / 1024:.1f} MiB; exponent {mark(exponent, 1.1)}")
    return [os.path.join(d, t.output) for t in tools.values()]


def huge_pages(args, d, graftdoc, baseline):
    """One page far larger than a chunk: the scan ahead leaves it to the copy
    thread, so it must cost about what it costs on one CPU."""
    print(f"\n5. one huge page among 16 MiB of text pages; {args.huge_runs} runs each; medians. Targets for the "
          f"scan ahead against 1 CPU: time <= 3 x, peak memory <= 4 x or <= 32 MiB more")
    binaries = {"graftdoc": graftdoc, **({"baseline": baseline} if baseline else {})}
    cpus = (("", None), (" 2 CPUs", "0,1"), (" 1 CPU", "0"))
    outputs = []
    for name, what in (("huge-special", f"a special of {args.huge_special} MiB"),
                       ("huge-rules", f"{args.huge_rules} MiB of rules")):
        tools = {}
        for b, path in binaries.items():
            for label, mask in cpus:
                out = f"out-{b}-{name}{label.replace(' ', '-').lower()}.dvi"
                tools[b + label] = Tool((["taskset", "-c", mask] if mask else []) + [path, f"{name}.dvi", out], d,
                                        out)
        med, peak = measure(tools, args.huge_runs)
        size = os.path.getsize(os.path.join(d, f"{name}.dvi")) / 2**20
        print(f"\n  {name}.dvi ({size:.0f} MiB, a page of {what}):")
        print(f"  {'tool':<18}{'seconds':>9}{'peak MiB':>10}{'x 1 CPU':>9}{'peak x 1 CPU':>14}")
        for tool in tools:
            one = tool.split(" ")[0] + " 1 CPU"
            print(f"  {tool:<18}{med[tool]:>9.3f}{peak[tool] / 1024:>10.1f}{med[tool] / med[one]:>9.2f}"
                  f"{peak[tool] / peak[one]:>14.2f}")
        for b in binaries:
            for label, _ in cpus[:2]:
                one = b + " 1 CPU"
                ratio, extra = peak[b + label] / peak[one], (peak[b + label] - peak[one]) / 1024
                print(f"  {b + label}: time {mark(med[b + label] / med[one], 3)} x 1 CPU; peak {ratio:.2f} x, "
                      f"{extra:+.1f} MiB ({'met' if ratio <= 4 or extra <= 32 else 'MISSED'})")
        outputs += [os.path.join(d, t.output) for t in tools.values()]
    return outputs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=11)
    # A paste run takes milliseconds, and its cost is the difference of two
    # medians: more runs keep start-up jitter out of the growth exponent.
    ap.add_argument("--paste-runs", type=int, default=41)
    ap.add_argument("--small-runs", type=int, default=201)
    ap.add_argument("--growth-runs", type=int, default=5)
    ap.add_argument("--dir", default="/dev/shm/graftdoc-bench" if os.path.isdir("/dev/shm") else "/tmp/graftdoc-bench")
    ap.add_argument("--disk-dir", default="/var/tmp/graftdoc-bench")
    ap.add_argument("--paragraphs", type=int, default=262000,
                    help="paragraphs of tests/data/longdoc.tex in big.dvi (262000: about 121 MB)")
    ap.add_argument("--varied-paragraphs", type=int, default=125000,
                    help="paragraphs of the varied plain TeX document (125000: about 118 MB)")
    ap.add_argument("--varied-xe-paragraphs", type=int, default=12900, help="(12900: about 71 MB of XDV)")
    ap.add_argument("--varied-tate-paragraphs", type=int, default=41000, help="(41000: about 37 MB)")
    ap.add_argument("--only-copies", action="store_true",
                    help="time the varied and big documents only (sections 0 and 1)")
    ap.add_argument("--pair-pages", type=int, default=6000)
    ap.add_argument("--growth-base", type=int, default=10000)
    ap.add_argument("--huge-runs", type=int, default=5)
    ap.add_argument("--huge-special", type=int, default=80, help="MiB of the special on the huge page")
    ap.add_argument("--huge-rules", type=int, default=160, help="MiB of rules on the other huge page")
    ap.add_argument("--baseline-rev", help="a git revision to build and time beside today's graftdoc")
    args = ap.parse_args()

    build_dir = os.path.join(ROOT, "build-bench")
    graftdoc = build(ROOT, build_dir, ["-DGRAFTDOC_BENCH=ON", "-DGRAFTDOC_STATIC_LIBSTDCXX=ON"])
    shared = build(ROOT, os.path.join(ROOT, "build-bench-shared"), ["-DGRAFTDOC_STATIC_LIBSTDCXX=OFF"])
    baseline = build_revision(args.baseline_rev) if args.baseline_rev else None
    d, disk = args.dir, args.disk_dir
    for where in (d, disk):
        os.makedirs(where, exist_ok=True)
    fs = subprocess.run(["stat", "-f", "-c", "%T", disk], capture_output=True, text=True).stdout.strip()
    if fs == "tmpfs":
        sys.exit(f"--disk-dir {disk} is on tmpfs: give a folder on a disk file system")
    make_big(d, args.paragraphs)
    if not os.path.exists(os.path.join(disk, "big.dvi")) or \
            os.path.getsize(os.path.join(disk, "big.dvi")) != os.path.getsize(os.path.join(d, "big.dvi")):
        shutil.copy(os.path.join(d, "big.dvi"), disk)
    make_paper10(d)
    gen = os.path.join(build_dir, "gen_bench")
    subprocess.run([gen, d, str(args.pair_pages), str(4 * args.pair_pages)], check=True)
    subprocess.run([gen, d, "--growth"] + [str(args.growth_base * s) for s in (1, 4, 16)], check=True)
    subprocess.run([gen, d, "--huge-page", str(args.huge_special), str(args.huge_rules)], check=True)
    for name in ("big.dvi", "paper10.dvi", f"paper{args.pair_pages}.dvi", f"fig{4 * args.pair_pages}.dvi",
                 "huge-special.dvi", "huge-rules.dvi"):
        if dvitype_complaint(os.path.join(d, name), 0):
            sys.exit(f"dvitype rejects the input {name}")
    cpus = len(os.sched_getaffinity(0))
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 "unknown CPU")
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                          text=True).stdout.strip()
    print(f"graftdoc benchmark: {cpus} CPUs ({model}), {time.strftime('%Y-%m-%d')}, {head}"
          + (f", baseline {args.baseline_rev}" if baseline else ""))
    outputs = varied_documents(args, d, graftdoc, baseline)
    outputs += big_document(args, d, disk, graftdoc, baseline)
    if args.only_copies:
        sys.exit(1 if check_outputs(outputs, os.path.join(build_dir, "check_dvi"), set()) else 0)
    outputs += pastes(args, d, graftdoc, baseline)
    outputs += small_paper(args, d, graftdoc, shared, baseline)
    grown = growth(args, d, graftdoc)
    outputs += huge_pages(args, d, graftdoc, baseline)
    many_fonts = {p for p in grown if "fonts" in os.path.basename(p) or "sources" in os.path.basename(p)}
    bad = check_outputs(outputs + grown, os.path.join(build_dir, "check_dvi"), many_fonts)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
