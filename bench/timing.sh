# Timing helpers for the bench scripts: source it after setting runs.

elapsed_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# compare LABEL A-COMMAND... -- B-COMMAND...: best of $runs alternate runs and the ratio A/B.
compare() {
    local label="$1"; shift
    local -a a b
    local split=0 arg
    for arg in "$@"; do
        if [[ "$arg" == "--" ]]; then split=1; continue; fi
        if ((split)); then b+=("$arg"); else a+=("$arg"); fi
    done
    local best_a=999999999 best_b=999999999 t
    for ((i = 0; i < runs; i++)); do
        t=$(elapsed_ms "${a[@]}"); ((t < best_a)) && best_a=$t
        t=$(elapsed_ms "${b[@]}"); ((t < best_b)) && best_b=$t
    done
    awk -v label="$label" -v a="$best_a" -v b="$best_b" \
        'BEGIN { printf "%-46s %6d ms  against %6d ms  ratio %.3f\n", label, a, b, (b > 0 ? a / b : 0) }'
}
