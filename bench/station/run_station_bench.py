#!/usr/bin/env python3
"""osprey station on lines of 1, 4, 16, 32 and 64 simulated drives.

On a virtual clock (the drives' modelled time and the component's pauses
pass at once): wall time, CPU per drive, the cores the line kept busy (CPU
over wall time), each drive's modelled time and drives per hour on the
modelled clock. A drive's modelled time is the duration its report gives:
every wait it made (the flash's busy time and the component's pauses), each
drive on virtual time of its own; the flash's busy time alone is shown next
to it. The component's tables hold 32 ports and 32 disks, so one station
serves at most 32 drives: the 64-drive line is two stations of 32 side by
side.

Then the parallel claim on the real clock, each command waiting as long as
the simulated NAND says: 16 drives must take less than twice the wall time of
one, and their CPU per drive at most 1.5 times one drive's.

Usage: bench/station/run_station_bench.py [BUILD_DIR] [--runs N] [--skip-real]
"""
import argparse
import glob
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECIPE = os.path.join(ROOT, "examples", "line", "recipe.json")
MAKE_LINE = os.path.join(ROOT, "examples", "line", "make_line.py")
MOST_PER_STATION = 32


def run_line(osprey, work, drives, virtual):
    """One run of the line: wall seconds, CPU seconds, each drive's modelled
    seconds and flash busy seconds."""
    stations = []
    left = drives
    while left > 0:
        stations.append(min(left, MOST_PER_STATION))
        left -= stations[-1]
    env = dict(os.environ)
    env.pop("QRT_SIMULATE", None)
    if virtual:
        env["QRT_SIMULATE_CLOCK"] = "virtual"
    else:
        env.pop("QRT_SIMULATE_CLOCK", None)
    folders = []
    for i, count in enumerate(stations):
        folder = os.path.join(work, "line%d" % i)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(folder + "-reports", ignore_errors=True)
        os.makedirs(folder)
        subprocess.run([sys.executable, MAKE_LINE, os.path.join(folder, "scenario.json"),
                        "--drives", str(count), "--plain"], check=True)
        folders.append(folder)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    processes = [subprocess.Popen([osprey, "--simulate=" + folder, "--json", "station", "--recipe",
                                   RECIPE, "--reports", folder + "-reports", "--settle", "1",
                                   "--listen", "127.0.0.1:0"],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                 for folder in folders]
    outputs = [p.communicate()[0] for p in processes]
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    summaries = [json.loads(out) for out in outputs]
    passed = sum(summary["passed"] for summary in summaries)
    if passed != drives:
        sys.exit("the line of %d drives passed only %d" % (drives, passed))
    durations = [drive["duration_ms"] / 1e3 for summary in summaries for drive in summary["drives"]]
    busy = []
    for folder in folders:
        for state in glob.glob(os.path.join(folder, "state", "*", "flash_drive.json")):
            busy.append(json.load(open(state))["nand"]["busy_us"] / 1e6)
    return wall, cpu, durations, busy


def measure(osprey, work, drives, virtual, runs):
    walls, cpus = [], []
    for _ in range(runs):
        wall, cpu, durations, busy = run_line(osprey, work, drives, virtual)
        walls.append(wall)
        cpus.append(cpu)
    return statistics.median(walls), statistics.median(cpus), durations, busy


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--skip-real", action="store_true")
    args = parser.parse_args()
    osprey = os.path.join(args.build, "bin", "osprey")
    work = tempfile.mkdtemp(prefix="station-bench-")
    try:
        print("Virtual clock (median of %d runs; settle 1 s of virtual time):" % args.runs)
        print("%7s %9s %12s %7s %18s %14s %20s" %
              ("drives", "wall s", "CPU/drive s", "cores", "modelled/drive s", "flash busy s",
               "drives/h (modelled)"))
        for drives in (1, 4, 16, 32, 64):
            wall, cpu, durations, busy = measure(osprey, work, drives, True, args.runs)
            # Every drive of the line runs at once: the slowest one paces it.
            per_hour = drives * 3600 / max(durations)
            print("%7d %9.3f %12.4f %7.2f %18.3f %14.3f %20.0f" %
                  (drives, wall, cpu / drives, cpu / wall, statistics.mean(durations),
                   statistics.mean(busy), per_hour))
        if args.skip_real:
            return 0
        print("Real clock (each command waits its modelled time; median of %d runs):" % args.runs)
        one_wall, one_cpu, _, _ = measure(osprey, work, 1, False, args.runs)
        many_wall, many_cpu, _, _ = measure(osprey, work, 16, False, args.runs)
        wall_ratio = many_wall / one_wall
        cpu_ratio = (many_cpu / 16) / one_cpu
        print("  1 drive:   wall %.2f s, CPU %.3f s" % (one_wall, one_cpu))
        print("  16 drives: wall %.2f s, CPU per drive %.3f s" % (many_wall, many_cpu / 16))
        print("  wall 16/1 = %.2f (must be < 2), CPU per drive 16/1 = %.2f (must be <= 1.5)" %
              (wall_ratio, cpu_ratio))
        ok = wall_ratio < 2 and cpu_ratio <= 1.5
        print("  parallel claim:", "holds" if ok else "DOES NOT HOLD")
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
