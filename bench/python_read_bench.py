#!/usr/bin/env python3
"""Reading a history file into numpy with the qor module, against qor-cli dump.

    PYTHONPATH=build/python python3 bench/python_read_bench.py build/tools/cli/qor-cli
        [--rows 1000000] [--channels 32] [--kinds nhd,uhd] [--repeat 3] [--dir DIR]

For each kind it makes a sample file with qor-cli make-sample (kept in DIR for the
next run), times `qor-cli dump FILE > /dev/null` and `qor.open(FILE).read()` (best of
--repeat, each read in a fresh process), and measures the read's memory: the peak
resident size of the reading process after the read less the one before it, beside
the bytes of the arrays the read returns and one block of rows (1024 rows in memory,
and for NHD the raw block they are decoded from). A read of the first row comes
before the measure, so the code of the read is in memory.
Goals: the read takes at most twice the dump; its memory is at most the arrays plus a
block. Exits 1 when a goal is missed.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

# Run in a fresh interpreter per read, so the peak resident size is this read's.
CHILD = r"""
import json, resource, sys, time
import numpy, qor
f = qor.open(sys.argv[1])
f.read(end=f.header["start"])  # the first row: the reading code is in memory before the measure
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
s = f.read()
seconds = time.perf_counter() - t0
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
arrays = s.times.nbytes + s.values.nbytes + s.status.nbytes + s.row_status.nbytes
print(json.dumps({"seconds": seconds, "peak_kib": after - before, "arrays": arrays, "rows": len(s)}))
"""

BLOCK_ROWS = 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("qor_cli")
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--channels", type=int, default=32)
    ap.add_argument("--kinds", default="nhd,uhd")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "qor-python-bench"))
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    ok = True
    print(f"{'kind':4} {'rows':>8} {'ch':>3} {'dump s':>8} {'read s':>8} {'ratio':>6} "
          f"{'arrays KiB':>10} {'block KiB':>9} {'peak KiB':>9}  goals")
    for kind in args.kinds.split(","):
        path = os.path.join(args.dir, f"bench-{args.rows}x{args.channels}.{kind}")
        if not os.path.exists(path):
            subprocess.run([args.qor_cli, "make-sample", path, "--kind", kind, "--channels", str(args.channels),
                            "--rows", str(args.rows), "--interval", "1"], check=True)
        dump = []
        for _ in range(args.repeat):
            with open(os.devnull, "wb") as null:
                t0 = time.perf_counter()
                subprocess.run([args.qor_cli, "dump", path], stdout=null, check=True)
                dump.append(time.perf_counter() - t0)
        reads = [json.loads(subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, text=True,
                                           check=True).stdout) for _ in range(args.repeat)]
        best = min(reads, key=lambda r: r["seconds"])
        peak = min(r["peak_kib"] for r in reads) * 1024
        row_len = 10 + 10 * args.channels
        # The decoded block, and for NHD the raw block it is decoded from.
        block = BLOCK_ROWS * row_len + (BLOCK_ROWS * 2 * args.channels if kind == "nhd" else 0)
        ratio = best["seconds"] / min(dump)
        fast = ratio <= 2.0
        small = peak <= best["arrays"] + block
        ok = ok and fast and small
        print(f"{kind:4} {best['rows']:8d} {args.channels:3d} {min(dump):8.3f} {best['seconds']:8.3f} {ratio:6.3f} "
              f"{best['arrays'] // 1024:10d} {block // 1024:9d} {peak // 1024:9d}  "
              f"time {'ok' if fast else 'MISSED'}, memory {'ok' if small else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
