#!/usr/bin/env bash
# Per-item cost of long NVPair lists at 1,000, 10,000 and 100,000 items, and
# the ratio of the 100,000 cost to the 1,000 cost. The sizes run interleaved
# in random order, ROUNDS times each, so that a slow spell of a shared machine
# falls on all of them alike; the figures are medians over the rounds.
# usage: list_scaling.sh BENCH_SETTINGS_TEXT_BINARY [ROUNDS] [FILTER]
set -euo pipefail
bin=${1:?path to bench_settings_text}
rounds=${2:-15}
filter=${3:-BM_List}

"$bin" --benchmark_filter="$filter" --benchmark_repetitions="$rounds" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 && $1 !~ /_(mean|median|stddev|cv)"$/ {
      gsub(/"/, "", $1); split($1, part, "/")
      printf "%s %s %.3f\n", part[1], part[2], $NF * 1e9
  }' |
  sort -k1,1 -k2,2n -k3,3n |
  awk '
    function flush(   m) {
      if (n == 0) return
      m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      med[name, size] = m
      if (!(name in seen)) { seen[name] = 1; names[++count] = name }
      sizes[name] = sizes[name] " " size
      n = 0
    }
    { if ($1 != name || $2 != size) { flush(); name = $1; size = $2 }
      v[++n] = $3 }
    END {
      flush()
      printf "%-18s %12s %12s %12s %8s\n", "ns per item", "1000", "10000", "100000", "ratio"
      for (i = 1; i <= count; ++i) {
        b = names[i]
        printf "%-18s %12.1f %12.1f %12.1f %8.2f\n", b, med[b, 1000], med[b, 10000],
               med[b, 100000], med[b, 100000] / med[b, 1000]
      }
    }'
