#!/usr/bin/env bash
# Installs, for the current user, a desktop entry and the icon, so that the desktop lists the
# application and hands it our own links. A launch from the entry while the application runs
# passes its links to the running one and exits (one instance per user).
#   install-desktop-entry.sh /path/to/vorezara
set -euo pipefail
exe=$(readlink -f "${1:?usage: install-desktop-entry.sh /path/to/vorezara}")
[ -x "$exe" ] || { echo "not an executable: $exe" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
icon_source="$here/../src/app/resources/icons/vorezara.png"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/256x256/apps"
mkdir -p "$apps" "$icons"

# Exec needs quoting when the path holds spaces; inside quotes, \ " ` $ are escaped.
quoted=$exe
if [[ "$exe" =~ [[:space:]\"\`\$\\] ]]; then
    escaped=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\\\&/g')
    quoted="\"$escaped\""
fi

install -m 0644 "$icon_source" "$icons/vorezara.png.tmp"
mv -f "$icons/vorezara.png.tmp" "$icons/vorezara.png"

cat > "$apps/vorezara.desktop.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Version=1.5
Name=VO REZARA
Comment=AIコーディングエージェントのためのワークスペース
Exec=$quoted %U
TryExec=$exe
Icon=vorezara
Terminal=false
StartupNotify=true
StartupWMClass=vorezara
Categories=Development;IDE;
MimeType=x-scheme-handler/vorezara;
ENTRY
chmod 0644 "$apps/vorezara.desktop.tmp"
mv -f "$apps/vorezara.desktop.tmp" "$apps/vorezara.desktop"

# Refresh the desktop's caches where the tools exist; none of them is required.
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default vorezara.desktop x-scheme-handler/vorezara || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
fi
