#!/usr/bin/env python3
"""Runs the library's benchmarks beside their peers and prints each ratio.

usage: bench/peer_ratios.py [BUILD_DIR] [ROUNDS]

Both benchmark programs run, in random order, with ROUNDS repetitions each
(default 9); inside a program every benchmark and its peer run interleaved in
random order, so that a slow spell of a shared machine falls on both alike.
The figures are medians over the repetitions.
"""

import json
import os
import random
import re
import statistics
import subprocess
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SIZES = (1000, 10000, 100000)


def run(binary, rounds):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % rounds,
         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    times, peaks = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        # BM_X/1000/min_time:0.500/real_time -> BM_X/1000
        name = "/".join(p for p in b["run_name"].split("/")
                        if not re.match(r"(min_time:|real_time|manual_time)", p))
        times.setdefault(name, []).append(b["real_time"] * UNIT_NS[b["time_unit"]])
        if "peak_kib" in b:
            peaks.setdefault(name, []).append(b["peak_kib"])
    return ({k: statistics.median(v) for k, v in times.items()},
            {k: statistics.median(v) for k, v in peaks.items()})


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    programs = ["bench_ldap_retrieve", "bench_settings_text"]
    random.shuffle(programs)
    times, peaks = {}, {}
    for p in programs:
        t, m = run(os.path.join(build, "bench", p), rounds)
        times.update(t)
        peaks.update(m)

    rows = []  # (work, ours, peer, unit, ratio, goal)

    def compare(work, ours, peer, goal, table=times, unit="ms", scale=1e-6):
        if ours in table and peer in table:
            rows.append((work, table[ours] * scale, table[peer] * scale, unit,
                         table[ours] / table[peer], goal))
        else:
            rows.append((work, None, None, unit, None, goal))

    compare("retrieve 100,000 values, open connection / plain libldap",
            "BM_RetrieveOnOpenConnection", "BM_PlainLibldapOnOpenConnection", 1.15)
    compare("retrieve, whole process / ldapsearch -LLL",
            "BM_RetrieveProcess", "BM_LdapsearchProcess", 1.10)
    compare("retrieve, peak memory / plain libldap program",
            "BM_RetrieveProcess", "BM_PlainLibldapProcess", 1.10, peaks, "MiB", 1 / 1024)
    compare("  (for reference) retrieve, whole process / plain libldap program",
            "BM_RetrieveProcess", "BM_PlainLibldapProcess", None)
    compare("  (for reference) peak memory / ldapsearch",
            "BM_RetrieveProcess", "BM_LdapsearchProcess", None, peaks, "MiB", 1 / 1024)
    for n in SIZES:
        times["per line %d" % n] = times.get("BM_ParseFile/%d" % n, 0) / n
        compare("settings parse %d lines / getline loop" % n,
                "BM_ParseFile/%d" % n, "BM_GetlineLoop/%d" % n, 2.5)
    if times.get("per line 1000"):
        compare("settings parse, ns per line at 100k / at 1k",
                "per line 100000", "per line 1000", 1.15, unit="ns", scale=1)
    for n in SIZES:
        compare("list add %d / case-folding set insert" % n,
                "BM_ListAdd/%d" % n, "BM_SetInsert/%d" % n, 1.0)
        for order, label in ((0, "in order"), (1, "shuffled")):
            compare("list inList %d %s / set find" % (n, label),
                    "BM_ListInList/%d/%d" % (n, order), "BM_SetFind/%d/%d" % (n, order), 1.0)
        compare("list getListItems %d / vector strdup copy" % n,
                "BM_ListGetItems/%d" % n, "BM_VectorStrdupCopy/%d" % n, 1.1)

    print("%-66s %10s %10s %5s %6s %6s" % ("work", "ours", "peer", "unit", "ratio", "goal"))
    missed = 0
    for work, ours, peer, unit, ratio, goal in rows:
        if ratio is None:
            print("%-66s %s" % (work, "not measured"))
            missed += 1
            continue
        mark = ""
        if goal is not None:
            ok = ratio < goal if goal == 1.0 else ratio <= goal
            mark = "%6.2f%s" % (goal, "" if ok else "  MISSED")
            missed += 0 if ok else 1
        print("%-66s %10.3f %10.3f %5s %6.2f %s" % (work, ours, peer, unit, ratio, mark))
    print("rounds %d, cores %d" % (rounds, os.cpu_count() or 0))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
