#!/usr/bin/env python3
"""Runs blit_bench (or yuv_bench) and prints each fill or blit's speed as a ratio of memset or
memcpy of the same bytes measured in the same run (1.00 = as fast as memcpy),
and each alpha or colour-key blit's speed as a ratio of pixman compositing the
nearest equivalent operation in the same run (above 1.00 = faster than pixman);
for yuv_bench, each YUV conversion's speed as a ratio of libyuv converting the
same planes in the same run (above 1.00 = faster than libyuv)."""
import json
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/blit_bench"
extra = sys.argv[2:]
out = subprocess.run([binary, "--benchmark_format=json", *extra], check=True, capture_output=True, text=True)
runs = [b for b in json.loads(out.stdout)["benchmarks"] if "error_message" not in b]
rate = {b["name"]: b.get("bytes_per_second", b.get("items_per_second")) for b in runs}

# Bytes per destination pixel of each blit, to find its memcpy twin.
dst_bytes = {"8888_to_8888": 4, "8888_to_565": 2, "565_to_8888": 4, "8888_to_888": 3}
print(f"{'operation':<34}{'MB/s':>10}{'baseline MB/s':>15}{'ratio':>8}")
for name, value in rate.items():
    parts = name.split("/")
    if parts[0] == "BM_FillRect32":
        base = rate[f"BM_Memset/{parts[1]}/{parts[2]}"]
    elif parts[0] == "BM_Blit":
        base = rate[f"BM_Memcpy/{parts[2]}/{parts[3]}/{dst_bytes[parts[1]]}"]
    else:
        continue
    print(f"{name:<34}{value / 1e6:>10.0f}{base / 1e6:>15.0f}{value / base:>8.2f}")

print()
print(f"{'blend or key (pixels/s)':<34}{'ours M/s':>10}{'pixman M/s':>15}{'ratio':>8}")
for name, value in rate.items():
    parts = name.split("/")
    if parts[0] != "BM_Ours":
        continue
    twin = parts[1][: -len("_rle")] if parts[1].endswith("_rle") else parts[1]
    base = rate.get(f"BM_Pixman/{twin}/{parts[2]}/{parts[3]}")
    if base:
        print(f"{'/'.join(parts[1:]):<34}{value / 1e6:>10.0f}{base / 1e6:>15.0f}{value / base:>8.2f}")

yuv = [(name, value) for name, value in rate.items() if name.startswith("BM_YUV")]
if yuv:
    print()
    print(f"{'YUV conversion (pixels/s)':<44}{'ours M/s':>10}{'libyuv M/s':>12}{'ratio':>8}")
    for name, value in yuv:
        parts = name.split("/")
        # BM_YUV/<conversion>/<tier>/<w>/<h>; the 2x and stretched runs have no twin.
        base = rate.get(f"BM_Libyuv/{parts[1]}/{parts[3]}/{parts[4]}") if parts[0] == "BM_YUV" else None
        shown = f"{base / 1e6:>12.0f}{value / base:>8.2f}" if base else f"{'':>12}{'':>8}"
        print(f"{'/'.join(parts):<44}{value / 1e6:>10.0f}{shown}")
