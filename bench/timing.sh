# Shared by the benchmark scripts (sourced): timing one command line and taking medians.

# Runs a command line in ${dir:-$work} under /usr/bin/time -v; prints "seconds KiB". The time is
# the shell's own clock around it (to the microsecond; time -v rounds to 10 ms), the KiB the
# peak resident memory.
timed() {
    local start end peak
    start=$EPOCHREALTIME
    (cd "${dir:-$work}" && eval "/usr/bin/time -v -o time.txt $1" >/dev/null 2>&1) || true
    end=$EPOCHREALTIME
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "${dir:-$work}/time.txt")
    awk -v a="$start" -v b="$end" -v p="${peak:-0}" 'BEGIN { printf "%.6f %d\n", b - a, p }'
}

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
