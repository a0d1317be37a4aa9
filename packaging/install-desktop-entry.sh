#!/usr/bin/env bash
# Installs a desktop entry for the current user so that the desktop lists the application.
set -euo pipefail
exe=${1:?executable}
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat > "$apps/vorezara.desktop.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=VO REZARA
Comment=AIコーディングエージェントのためのワークスペース
Exec=$exe %U
Terminal=false
Categories=Development;
MimeType=x-scheme-handler/vorezara;
ENTRY
mv "$apps/vorezara.desktop.tmp" "$apps/vorezara.desktop"
