#!/usr/bin/env python3
"""Runs a benchmark program and prints our speed over a peer's measured in the same run.

    bench/ratios.py [BINARY] [benchmark flags...]

blit_bench (the default BINARY, build/bench/blit_bench): every fill and blit
row beside its peer (memset, memcpy or pixman doing the same work), as pixels
per second and as a ratio (above 1.00 = faster than the peer), at 640x480 and
1920x1080, with the processor's features and the library's kernel level first.
The two sides of every row run interleaved at random, repeated, and each side's
median is compared: by default 9 repetitions of at least 0.1 s; flags given
here replace those (--benchmark_min_time=0.001 --benchmark_repetitions=1 is a
smoke run).

yuv_bench: each YUV conversion over libyuv converting the same planes.

Exits with status 1 when a benchmark reports an error.
"""
import json
import statistics
import subprocess
import sys

DEFAULTS = {
    "--benchmark_repetitions": "9",
    "--benchmark_min_time": "0.1",
    "--benchmark_enable_random_interleaving": "true",
}

# The rows whose goals the blitters are held to, in the order they are reported.
HEADLINE = [
    ("fill32", ">= 0.9"),
    ("8888_to_565", ">= 1.0"),
    ("565_to_8888", ">= 1.0"),
    ("argb_over_xrgb", ">= 1.5"),
    ("colorkey32", ">= 0.7"),
    ("surface100_xrgb", ">= 2.0"),
    ("argb_over_565", ">= 1.5"),
    ("copy32", ">= 0.9"),
]
SIZES = [("640", "480"), ("1920", "1080")]


def command(argv):
    binary = argv[1] if len(argv) > 1 else "build/bench/blit_bench"
    given = {arg.split("=", 1)[0] for arg in argv[2:]}
    defaults = [f"{k}={v}" for k, v in DEFAULTS.items() if k not in given]
    return [binary, "--benchmark_format=json", *defaults, *argv[2:]]


def medians(benchmarks):
    """The median rate of each run: of its repetitions, or its own median aggregate."""
    samples, aggregated, labels, order = {}, {}, {}, {}
    for b in benchmarks:
        name = b.get("run_name", b["name"])
        rate = b.get("items_per_second", b.get("bytes_per_second"))
        # Registration order, whatever order the interleaved runs came in.
        order.setdefault(name, (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
        if b.get("label"):
            labels[name] = b["label"]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median" and rate is not None:
                aggregated[name] = rate
        elif rate is not None:
            samples.setdefault(name, []).append(rate)
    rate = {name: aggregated.get(name) or statistics.median(samples[name])
            for name in sorted(order, key=order.get) if name in aggregated or name in samples}
    return rate, labels


def processor_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def print_blit_rows(rate, labels, context):
    print(f"processor: {processor_model()}")
    print(f"vector features: {context.get('zan_processor_features', '?')}; "
          f"processor level {context.get('zan_processor_level', '?')}, "
          f"active level {context.get('zan_active_level', '?')}")
    print(f"fills use fast string stores above {context.get('zan_fill_fast_string_bytes', '?')} bytes, "
          f"non-temporal stores above {context.get('zan_fill_streaming_bytes', '?')} bytes")
    print()
    rows = []
    for name in rate:
        parts = name.split("/")
        if parts[0] == "BM_Ours" and parts[1] not in rows:
            rows.append(parts[1])
    goals = dict(HEADLINE)
    ordered = [r for r, _ in HEADLINE if r in rows] + [r for r in rows if r not in goals]
    size_heads = "".join(f"{w + 'x' + h + ' ours/peer Mpx/s':>27}{'ratio':>7}" for w, h in SIZES)
    print(f"{'work':<66}{size_heads}{'goal':>8}")
    for i, row in enumerate(ordered):
        if i == len([r for r, _ in HEADLINE if r in rows]) and i > 0:
            print()
        cells = ""
        label = row
        for w, h in SIZES:
            ours = rate.get(f"BM_Ours/{row}/{w}/{h}")
            peer = rate.get(f"BM_Peer/{row}/{w}/{h}")
            label = labels.get(f"BM_Ours/{row}/{w}/{h}", label)
            if ours and peer:
                cells += f"{ours / 1e6:>16.0f} / {peer / 1e6:<8.0f}{ours / peer:>7.2f}"
            else:
                cells += f"{'':>27}{'':>7}"
        print(f"{label:<66}{cells}{goals.get(row, ''):>8}")


def print_yuv_rows(rate):
    print(f"{'YUV conversion (pixels/s)':<44}{'ours M/s':>10}{'libyuv M/s':>12}{'ratio':>8}")
    for name, value in rate.items():
        parts = name.split("/")
        if parts[0] != "BM_YUV":
            continue
        # BM_YUV/<conversion>/<tier>/<w>/<h>; the 2x and stretched runs have no twin.
        base = rate.get(f"BM_Libyuv/{parts[1]}/{parts[3]}/{parts[4]}") if len(parts) >= 5 else None
        shown = f"{base / 1e6:>12.0f}{value / base:>8.2f}" if base else f"{'':>12}{'':>8}"
        print(f"{'/'.join(parts):<44}{value / 1e6:>10.0f}{shown}")


def main(argv):
    run = subprocess.run(command(argv), capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        return 1
    report = json.loads(run.stdout)
    benchmarks = report["benchmarks"]
    failed = [b for b in benchmarks if b.get("error_occurred") or "error_message" in b]
    rate, labels = medians([b for b in benchmarks if b not in failed])
    if any(name.startswith("BM_Ours/") for name in rate):
        print_blit_rows(rate, labels, report.get("context", {}))
    if any(name.startswith("BM_YUV") for name in rate):
        print_yuv_rows(rate)
    for b in failed:
        print(f"ERROR in {b['name']}: {b.get('error_message', '')}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
