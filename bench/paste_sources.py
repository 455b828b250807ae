#!/usr/bin/env python3
"""What a paste costs where its source is hard on it, in time and peak memory.
Each case is a main document and its figure documents, written here as DVI
bytes; each is run by one or more graftdoc binaries (today's, and others to
compare with), each run's output removed before it, and the median time and
the largest peak resident memory of the runs (GNU time's %M) printed:

  walk    a figure page with much before its begin marker, pasted 10^4
          times: 10^5 colour specials (2.2 MB), 300,000 rules, 3 MB of
          characters; beside a page with nothing before its marker;
  many    10^5 pastes at random from 100 figure documents of 50 pages,
          against the same from one document of 5,000 pages;
  cycle   10^4 pastes cycling through 6 figure documents of 20,000 pages
          (the figure on each first page), against 6 one-page documents;
  cpus    10^5 pastes at random from 5,000 figure pages, on 1, 2 and 6 CPUs
          (taskset), against the same bytes pasting nothing;
  big     one special of 100 MB, pasted 20 times: a pdf:obj carried with
          its document, a header, a special in the region, and the special
          in the main document.

Outputs of the binaries compared must be the same bytes; the script says
where they are not.

    bench/paste_sources.py [--cases walk,many,cycle,cpus,big] [--runs N] [--dir DIR] GRAFTDOC [GRAFTDOC ...]
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

NUM, DEN, MAG = 25400000, 473628672, 1000


class Dvi:
    """A DVI writer: pages, back-pointers, a postamble, fonts (cmr10 as 0)."""

    def __init__(self):
        self.b = bytearray([247, 2]) + struct.pack(">iii", NUM, DEN, MAG) + bytes([0])
        self.last_bop = -1
        self.pages = 0
        self.fonts = {}

    def bop(self, c0):
        at = len(self.b)
        self.b += bytes([139]) + struct.pack(">10i", c0, *([0] * 9)) + struct.pack(">i", self.last_bop)
        self.last_bop = at
        self.pages += 1
        return self

    def eop(self):
        self.b.append(140)
        return self

    def special(self, text):
        t = text.encode() if isinstance(text, str) else text
        if len(t) < 256:
            self.b += bytes([239, len(t)])
        else:
            self.b += bytes([242]) + struct.pack(">i", len(t))
        self.b += t
        return self

    def fnt_def(self, n, name="cmr10"):
        self.fonts[n] = name
        self.b += self._def(n, name)
        return self

    def _def(self, n, name):
        return bytes([243, n]) + struct.pack(">III", 0x12345678, 655360, 655360) + bytes([0, len(name)]) + name.encode()

    def post(self):
        at = len(self.b)
        self.b += bytes([248]) + struct.pack(">iiiiiiHH", self.last_bop, NUM, DEN, MAG, 65536 * 800, 65536 * 800, 8,
                                             self.pages)
        for n, name in sorted(self.fonts.items()):
            self.b += self._def(n, name)
        self.b += bytes([249]) + struct.pack(">i", at) + bytes([2])
        self.b += bytes([223]) * (4 + (-(len(self.b) + 4)) % 4)
        return bytes(self.b)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def figure_page(d, c0, before=b"", inside=None):
    d.bop(c0).b += bytes([171])  # fnt_num_0: cmr10
    d.b += before
    d.special("beginpaste:")
    d.b += inside if inside is not None else b"F" + bytes([137]) + struct.pack(">ii", 65536, 65536)
    d.special("endpaste:")
    d.eop()


def one_figure(path, before=b"", pages=1):
    d = Dvi()
    d.fnt_def(0)
    for p in range(1, pages + 1):
        figure_page(d, p, before if p == 1 else b"")
    write(path, d.post())


def paper(path, pastes, per_page=100, seed=1):
    """Pastes: (stem, page) in order, per_page on each page."""
    d = Dvi()
    for i in range(0, len(pastes), per_page):
        d.bop(i // per_page + 1)
        if i == 0:
            d.fnt_def(0)
        d.b.append(171)
        for stem, page in pastes[i:i + per_page]:
            d.special(f"graftdoc: {stem} {page}")
            d.b += b"A"
        d.eop()
    write(path, d.post())


def run_once(graftdoc, d, main, out, cpus=None):
    target = os.path.join(d, out + ".dvi")
    if os.path.exists(target):
        os.remove(target)
    # GNU time's child reports its own peak: one forked from this script
    # would count the script's memory, which it shares until exec.
    peak_file = os.path.join(d, "peak.txt")
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file, graftdoc, main, out]
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    start = time.perf_counter()
    p = subprocess.run(argv, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"{' '.join(argv)} in {d} failed: {p.stdout.decode(errors='replace')[-2000:]}")
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    return elapsed, peak_kib / 1024.0  # MiB


def measure(binaries, d, main, runs, cpus=None, label=""):
    """Median seconds and peak MiB per binary; outputs compared."""
    results = []
    outs = []
    for i, g in enumerate(binaries):
        out = f"out{i}"
        times, peaks = [], []
        for _ in range(runs):
            t, m = run_once(g, d, main, out, cpus)
            times.append(t)
            peaks.append(m)
        results.append((statistics.median(times), max(peaks)))
        outs.append(os.path.join(d, out + ".dvi"))
    for i in range(1, len(outs)):
        if not filecmp.cmp(outs[0], outs[i], shallow=False):
            print(f"  !! {label}: the output of {binaries[i]} differs from that of {binaries[0]}")
    for o in outs:
        os.remove(o)
    return results


def show(label, results, per=None):
    cells = []
    for t, m in results:
        cell = f"{t:9.3f} s {m:8.1f} MiB"
        if per:
            cell += f" {t / per * 1e6:8.2f} us/paste"
        cells.append(cell)
    print(f"  {label:<44}" + " | ".join(cells))


def case_walk(binaries, base, runs):
    print("walk: a figure page pasted 10^4 times, with before its begin marker:")
    colours = b"".join(bytes([239, 20]) + b"color push rgb 1 0 0" for _ in range(100000))
    rules = (bytes([132]) + struct.pack(">ii", 1, 1)) * 300000
    chars = bytes([ord("a") + i % 26 for i in range(3000000)])
    n = 10000
    for label, before in (("nothing", b""), ("10^5 colour specials", colours), ("300,000 rules", rules),
                          ("3 MB of characters", chars)):
        d = os.path.join(base, "walk-" + label.split()[0].replace(",", ""))
        os.makedirs(d, exist_ok=True)
        one_figure(os.path.join(d, "fig.dvi"), before)
        paper(os.path.join(d, "paper.dvi"), [("fig", 1)] * n)
        show(f"{label} ({os.path.getsize(os.path.join(d, 'fig.dvi')) / 1e6:.1f} MB)",
             measure(binaries, d, "paper", runs, label=label), n)


def case_many(binaries, base, runs):
    print("many: 10^5 pastes at random pages")
    n = 100000
    rnd = random.Random(7)
    d1 = os.path.join(base, "many-one")
    os.makedirs(d1, exist_ok=True)
    one_figure(os.path.join(d1, "fig.dvi"), pages=5000)
    paper(os.path.join(d1, "paper.dvi"), [("fig", rnd.randint(1, 5000)) for _ in range(n)])
    control = os.path.join(d1, "control.dvi")
    paper(control, [])
    d100 = os.path.join(base, "many-hundred")
    os.makedirs(d100, exist_ok=True)
    for i in range(100):
        one_figure(os.path.join(d100, f"fig{i}.dvi"), pages=50)
    paper(os.path.join(d100, "paper.dvi"), [(f"fig{rnd.randrange(100)}", rnd.randint(1, 50)) for _ in range(n)])
    one = measure(binaries, d1, "paper", runs, label="one")
    hundred = measure(binaries, d100, "paper", runs, label="hundred")
    show("from one document of 5,000 pages", one, n)
    show("from 100 documents of 50 pages", hundred, n)
    print("  " + " " * 44 + " | ".join(f"ratio {h[0] / o[0]:.2f}" + " " * 29 for o, h in zip(one, hundred)))


def case_cycle(binaries, base, runs):
    print("cycle: 10^4 pastes cycling through 6 figure documents")
    n = 10000
    for label, pages in (("of 20,000 pages", 20000), ("of one page", 1)):
        d = os.path.join(base, f"cycle-{pages}")
        os.makedirs(d, exist_ok=True)
        for i in range(6):
            one_figure(os.path.join(d, f"fig{i}.dvi"), pages=pages)
        paper(os.path.join(d, "paper.dvi"), [(f"fig{i % 6}", 1) for i in range(n)])
        show(label, measure(binaries, d, "paper", runs, label=label), n)


def case_cpus(binaries, base, runs):
    print("cpus: 10^5 pastes at random from a figure document of 5,000 pages, 2 a page of 400 characters;"
          " peak memory by CPUs")
    n = 100000
    d = os.path.join(base, "cpus")
    os.makedirs(d, exist_ok=True)
    one_figure(os.path.join(d, "fig.dvi"), pages=5000)
    rnd = random.Random(3)
    m = Dvi()
    text = bytes(ord("a") + i % 26 for i in range(200))
    for p in range(n // 2):
        m.bop(p + 1)
        if p == 0:
            m.fnt_def(0)
        m.b.append(171)
        for _ in range(2):
            m.b += text
            m.special(f"graftdoc: fig {rnd.randint(1, 5000)}")
        m.eop()
    data = m.post()
    write(os.path.join(d, "paper.dvi"), data)
    # The same bytes pasting nothing: the special names no paste.
    write(os.path.join(d, "control.dvi"), data.replace(b"graftdoc: fig", b"graftdoX: fig"))
    for cpus in ("0", "0-1", "0-5"):
        show(f"on CPUs {cpus}", measure(binaries, d, "paper", runs, cpus=cpus, label=cpus), n)
        show(f"on CPUs {cpus}, pasting nothing", measure(binaries, d, "control", runs, cpus=cpus, label=cpus), n)


def case_big(binaries, base, runs):
    size = 100 * 10**6
    print(f"big: one special of {size / 1e6:.0f} MB ({size / 2**20:.1f} MiB), pasted 20 times")
    body = b"<< /Filler (" + b"x" * (size - 100) + b") >>"
    cases = (
        ("a pdf:obj carried", b"pdf:obj @big " + body, "before"),
        ("a header carried", b"header=" + b"h" * (size - 7), "before"),
        ("a special in the region", b"pdf:code " + b"0" * (size - 9), "inside"),
    )
    for label, text, where in cases:
        d = os.path.join(base, "big-" + label.split()[1])
        os.makedirs(d, exist_ok=True)
        dv = Dvi()
        dv.fnt_def(0)
        s = Dvi()
        s.b = bytearray()
        s.special(text)
        if where == "before":
            figure_page(dv, 1, before=bytes(s.b))
        else:
            figure_page(dv, 1, inside=bytes(s.b))
        write(os.path.join(d, "fig.dvi"), dv.post())
        del dv, s
        paper(os.path.join(d, "paper.dvi"), [("fig", 1)] * 20)
        show(label, measure(binaries, d, "paper", runs, label=label))
    d = os.path.join(base, "big-main")
    os.makedirs(d, exist_ok=True)
    m = Dvi()
    m.bop(1).fnt_def(0).b.append(171)
    m.special(b"pdf:code " + b"0" * (size - 9))
    m.eop()
    write(os.path.join(d, "paper.dvi"), m.post())
    del m
    show("a special of the main document", measure(binaries, d, "paper", runs, label="main"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("graftdoc", nargs="+")
    ap.add_argument("--cases", default="walk,many,cycle,cpus,big")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--dir", default=None, help="where the documents go (default: a folder in /tmp, removed after)")
    args = ap.parse_args()
    binaries = [os.path.abspath(g) for g in args.graftdoc]
    base = args.dir or tempfile.mkdtemp(prefix="paste_sources.")
    print(f"{os.cpu_count()} CPUs; columns: " + " | ".join(binaries))
    try:
        for case in args.cases.split(","):
            globals()["case_" + case](binaries, base, args.runs)
    finally:
        if not args.dir:
            shutil.rmtree(base)


if __name__ == "__main__":
    main()
