#!/usr/bin/env python3
"""graftdoc's benchmark: times graftdoc against cat, dviselect and dviconcat
on the same inputs in the same run, alternating the tools, and prints
medians, MB/s, peak resident memory (the "Maximum resident set size" that
/usr/bin/time -v reports, from wait4) and ratios; then the cost of pasting
(paper minus its control) at 1x and 4x the pages and its growth exponent.

    bench/run.py [--runs N] [--paste-runs N] [--dir DIR] [--paragraphs N] [--pair-pages N]
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DGRAFTDOC_BENCH=ON", "-DGRAFTDOC_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j"], check=True, stdout=subprocess.DEVNULL)


def timed(argv, cwd, stdout_path=None):
    """Runs argv once under /usr/bin/time; gives (seconds, peak resident KiB).
    The peak is what `time -v` reports as the maximum resident set size."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    peak_file = os.path.join(cwd, ".peak")
    start = time.perf_counter()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd=cwd,
                            stdout=out, stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if stdout_path:
        out.close()
    if status != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    with open(peak_file) as f:
        return elapsed, int(f.read().split()[-1])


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


def measure(tools, runs, cwd):
    """tools: name -> (argv, stdout file or None, output file). Alternates
    them run by run. Every run writes a new file: the tool's earlier output
    is removed first, untimed; the last one stays, to be checked."""
    times = {name: [] for name in tools}
    peak = {name: 0 for name in tools}
    for _ in range(runs):
        for name, (argv, out, output) in tools.items():
            if os.path.exists(os.path.join(cwd, output)):
                os.remove(os.path.join(cwd, output))
            t, rss = timed(argv, cwd, out)
            times[name].append(t)
            peak[name] = max(peak[name], rss)
    return {name: statistics.median(v) for name, v in times.items()}, peak


def dvitype_ok(path):
    """dvitype reads the whole file, exits with status 0 and complains of nothing."""
    if not os.path.isfile(path):
        return False, ["no such file"]
    r = subprocess.run(["dvitype", "-output-level=0", path], capture_output=True, text=True)
    said = r.stdout.splitlines()[6:] + r.stderr.splitlines()
    bad = [l for l in said if "!" in l or "rror" in l or "arning" in l]
    if r.returncode != 0 and not bad:
        bad = [f"exit status {r.returncode}"]
    return not bad, bad[:3]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    # A paste run takes milliseconds, and its cost is the difference of two
    # medians: more runs keep start-up jitter out of the growth exponent.
    ap.add_argument("--paste-runs", type=int, default=25)
    ap.add_argument("--dir", default="/dev/shm/graftdoc-bench" if os.path.isdir("/dev/shm") else "/tmp/graftdoc-bench")
    ap.add_argument("--paragraphs", type=int, default=262000,
                    help="paragraphs of tests/data/longdoc.tex in big.dvi (262000: about 121 MB)")
    ap.add_argument("--pair-pages", type=int, default=5000)
    args = ap.parse_args()
    build_dir = os.path.join(ROOT, "build-bench")
    build(build_dir)
    graftdoc = os.path.join(build_dir, "graftdoc")
    d = args.dir
    os.makedirs(d, exist_ok=True)
    n1, n4 = args.pair_pages, 4 * args.pair_pages
    make_big(d, args.paragraphs)
    subprocess.run([os.path.join(build_dir, "gen_bench"), d, str(n1), str(n4)], check=True)
    inputs = ["big.dvi"] + [f"{k}{n}.dvi" for n in (n1, n4) for k in ("fig", "paper", "control")]
    for name in inputs:
        ok, bad = dvitype_ok(os.path.join(d, name))
        if not ok:
            sys.exit(f"dvitype rejects {name}: {bad}")
    size_mb = os.path.getsize(os.path.join(d, "big.dvi")) / 1e6

    pages = subprocess.run(["dvitype", "-output-level=0", "-max-pages=0", os.path.join(d, "big.dvi")],
                           capture_output=True, text=True).stdout
    total = pages[pages.find("totalpages=") + 11:].split()[0] if "totalpages=" in pages else "?"
    print(f"big.dvi (plain TeX): {size_mb:.1f} MB, {total} pages; {args.runs} runs each, alternating; medians")
    tools = {
        "cat": (["cat", "big.dvi"], os.path.join(d, "out-cat.dvi"), "out-cat.dvi"),
        "graftdoc": ([graftdoc, "big.dvi", "out-graftdoc.dvi"], None, "out-graftdoc.dvi"),
        # Two CPUs: one worker scans ahead while the copy thread copies.
        "graftdoc-2cpu": (["taskset", "-c", "0,1", graftdoc, "big.dvi", "out-graftdoc-2cpu.dvi"], None,
                          "out-graftdoc-2cpu.dvi"),
        "graftdoc-1cpu": (["taskset", "-c", "0", graftdoc, "big.dvi", "out-graftdoc-1cpu.dvi"], None,
                          "out-graftdoc-1cpu.dvi"),
        "dviselect": (["dviselect", "-s", "-i", "big.dvi", "-o", "out-dviselect.dvi", ":"], None,
                      "out-dviselect.dvi"),
        "dviconcat": (["dviconcat", "-o", "out-dviconcat.dvi", "big.dvi"], None, "out-dviconcat.dvi"),
    }
    med, peak = measure(tools, args.runs, d)
    print(f"{'tool':<12}{'seconds':>10}{'MB/s':>10}{'peak MiB':>10}{'graftdoc/tool':>15}")
    for name in tools:
        print(f"{name:<12}{med[name]:>10.3f}{size_mb / med[name]:>10.0f}{peak[name] / 1024:>10.1f}"
              f"{med['graftdoc'] / med[name]:>15.3f}")
    fastest_peer = min(med["dviselect"], med["dviconcat"])
    print(f"graftdoc / fastest of dviselect and dviconcat: {med['graftdoc'] / fastest_peer:.3f} (target <= 0.12)")
    print(f"graftdoc / cat: {med['graftdoc'] / med['cat']:.2f} (target <= 1.15), "
          f"on 2 CPUs {med['graftdoc-2cpu'] / med['cat']:.2f} (target <= 1.6), "
          f"on 1 CPU {med['graftdoc-1cpu'] / med['cat']:.2f}")

    print()
    print(f"pastes: paper and figure documents of {n1} and {n4} pages, 1 to 3 pastes a page; "
          f"{args.paste_runs} runs each, alternating; medians")
    # Both sizes in one alternation: a stretch of noise from elsewhere on the
    # machine then falls on both, not on one side of the exponent.
    tools = {f"{k}{n}": ([graftdoc, f"{k}{n}.dvi", f"out-{k}{n}.dvi"], None, f"out-{k}{n}.dvi")
             for n in (n1, n4) for k in ("paper", "control")}
    med_p, peak_p = measure(tools, args.paste_runs, d)
    costs = {}
    print(f"{'pages':>7}{'pastes s':>10}{'control s':>11}{'paste cost s':>14}{'peak MiB':>10}")
    for n in (n1, n4):
        costs[n] = med_p[f"paper{n}"] - med_p[f"control{n}"]
        print(f"{n:>7}{med_p[f'paper{n}']:>10.3f}{med_p[f'control{n}']:>11.3f}{costs[n]:>14.3f}"
              f"{max(peak_p[f'paper{n}'], peak_p[f'control{n}']) / 1024:>10.1f}")
    if costs[n1] > 0 and costs[n4] > 0:
        print(f"growth exponent of the paste cost from {n1} to {n4} pages: "
              f"{math.log(costs[n4] / costs[n1]) / math.log(4):.2f} (1.00 is linear; target <= 1.1)")

    print()
    for name in ["out-graftdoc.dvi", "out-graftdoc-2cpu.dvi", "out-graftdoc-1cpu.dvi",
                 "out-dviselect.dvi", "out-dviconcat.dvi"] + \
            [f"out-{k}{n}.dvi" for n in (n1, n4) for k in ("paper", "control")]:
        ok, bad = dvitype_ok(os.path.join(d, name))
        print(f"dvitype {'accepts' if ok else 'REJECTS'} {name}" + ("" if ok else f": {bad}"))


if __name__ == "__main__":
    main()
