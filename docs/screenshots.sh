#!/usr/bin/env bash
# Pictures of the first window, dark and light, for the README: the built application under
# Xvfb, in a throw-away home holding a few sample projects.
#   docs/screenshots.sh [path/to/vorezara]
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
exe=$(readlink -f "${1:-$docs/../build/run/src/vorezara}")
[ -x "$exe" ] || { echo "build the application first (./dev run)" >&2; exit 1; }

uuid() { cat /proc/sys/kernel/random/uuid | tr a-z A-Z; }

session() { # title
    printf '{"id":"%s","kind":"chat","title":"%s","agent":"claude"}' "$(uuid)" "$1"
}

shoot() { # appearance
    local mode=$1 home projects="" name
    home=$(mktemp -d)
    mkdir -m 700 -p "$home/run" "$home/.config/VORezara"
    for name in vorezara-site api-server notes; do
        mkdir -p "$home/code/$name/.git"
        echo "ref: refs/heads/main" > "$home/code/$name/.git/HEAD"
    done
    echo "ref: refs/heads/feature/status-bar" > "$home/code/vorezara-site/.git/HEAD"
    projects=$(printf '{"id":"%s","path":"%s","sessions":[%s,%s,%s]},' \
        "$(uuid)" "$home/code/vorezara-site" \
        "$(session "トップページの文言を直す")" "$(session "画像を軽くする")" "$(session "問い合わせフォーム")")
    projects+=$(printf '{"id":"%s","path":"%s","sessions":[%s,%s]},' \
        "$(uuid)" "$home/code/api-server" "$(session "ログイン処理のテスト")" "$(session "遅いクエリを探す")")
    projects+=$(printf '{"id":"%s","path":"%s","sessions":[%s]}' \
        "$(uuid)" "$home/code/notes" "$(session "メモの整理")")
    # The text size is chosen and setup was offered, so no first-run sheet covers the window.
    printf '{"textScale":"small","setupWizardDone":true,"projects.v1":[%s]}' "$projects" \
        > "$home/.config/VORezara/defaults.json"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
        VOREZARA_APPEARANCE=$mode VOREZARA_SELF_SHOT=$home/shot \
        xvfb-run -a -s "-screen 0 1600x1000x24" "$exe" --project "$home/code/vorezara-site" \
        > "$home/out" 2>/dev/null &
    local runner=$!
    for _ in $(seq 1 300); do
        grep -q "^self-shot " "$home/out" 2>/dev/null && break
        sleep 0.1
    done
    # Ends the application the way the desktop would (its pid heads its instance lock); then
    # xvfb-run takes Xvfb down itself.
    local pid
    pid=$(head -n 1 "$home/run/vorezara.instance.lock" 2>/dev/null || true)
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    wait "$runner" || true
    cp "$home/shot-0.png" "$docs/window-$mode.png"
    rm -rf "$home"
}

shoot dark
shoot light
