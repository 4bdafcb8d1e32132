#!/usr/bin/env bash
# Builds the Debian packages of the Linux programs from the build folder into BUILD/packages:
#   ardeven-launcher           the window launcher (Qt 6 from Debian), its menu entry and icon
#   ardeven-launcher-cli       launcher-cli
#   ardeven-pcktool            pcktool
#   ardeven-launcher-publish   launcher-publish, with a systemd timer that runs
#                              "launcher-publish resign" daily from /etc/default/launcher-publish
# Each package depends on the Debian libraries its program links (dpkg-shlibdeps).
# PACKAGE_VERSION overrides the version (default 0.<launcher build>.<commits>).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$BUILD/packages
STAGE=$BUILD/package-staging
ARCH=$(dpkg --print-architecture)
LAUNCHER_BUILD=$(sed -n 's/.*kLauncherBuild = "\([0-9]*\)".*/\1/p' "$ROOT/src/shell/app_state.h")
COMMITS=$(git -C "$ROOT" rev-list --count HEAD 2>/dev/null || echo 0)
VERSION=${PACKAGE_VERSION:-0.$LAUNCHER_BUILD.$COMMITS}
MAINTAINER="Ardeven Launcher developers <launcher@localhost>"

for program in src/gui/launcher src/cli/launcher-cli tools/pcktool/pcktool \
               tools/publish/launcher-publish src/art/launcher-art; do
  [ -x "$BUILD/$program" ] || { echo "package: $BUILD/$program is not built" >&2; exit 1; }
done

rm -rf "$STAGE" "$OUT"
mkdir -p "$STAGE" "$OUT"

# The shared libraries `binary` needs, as a Depends value.
depends_of() {
  local work=$STAGE/shlibs
  mkdir -p "$work/debian"
  printf 'Source: ardeven\n\nPackage: ardeven\nArchitecture: any\n' > "$work/debian/control"
  (cd "$work" && dpkg-shlibdeps -O -e"$1" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

# A stripped copy of a program at `dest` inside a package's tree.
put_program() {  # source, dest
  install -D -m 0755 "$1" "$2"
  strip --strip-unneeded "$2"
}

# Writes DEBIAN/control for the tree and builds NAME_VERSION_ARCH.deb.
build_package() {  # name, tree, depends, summary, description
  local name=$1 tree=$2 depends=$3 summary=$4 description=$5
  mkdir -p "$tree/DEBIAN"
  {
    echo "Package: $name"
    echo "Version: $VERSION"
    echo "Architecture: $ARCH"
    echo "Maintainer: $MAINTAINER"
    echo "Section: games"
    echo "Priority: optional"
    [ -n "$depends" ] && echo "Depends: $depends"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)"
    echo "Description: $summary"
    printf '%s\n' "$description" | fold -s -w 78 | sed 's/^/ /; s/^ $/ ./'
  } > "$tree/DEBIAN/control"
  if [ -d "$tree/etc" ]; then
    (cd "$tree" && find etc -type f | sed 's|^|/|') > "$tree/DEBIAN/conffiles"
  fi
  dpkg-deb --root-owner-group --build "$tree" "$OUT/${name}_${VERSION}_${ARCH}.deb" >/dev/null
  echo "$OUT/${name}_${VERSION}_${ARCH}.deb"
}

# The window launcher: the program in /usr/lib (it works on the folder it lies in, so the command
# puts a copy into the game's folder), the command, the menu entry and the icon.
tree=$STAGE/ardeven-launcher
put_program "$BUILD/src/gui/launcher" "$tree/usr/lib/ardeven-launcher/launcher"
install -D -m 0755 "$ROOT/packaging/ardeven-launcher" "$tree/usr/bin/ardeven-launcher"
install -D -m 0644 "$ROOT/packaging/ardeven-launcher.desktop" \
  "$tree/usr/share/applications/ardeven-launcher.desktop"
art=$STAGE/art
QT_QPA_PLATFORM=offscreen "$BUILD/src/art/launcher-art" "$art" >/dev/null
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(struct.unpack(">I",d[16:20])[0])' "$art/app_icon.png")
install -D -m 0644 "$art/app_icon.png" "$tree/usr/share/icons/hicolor/${size}x${size}/apps/ardeven-launcher.png"
install -D -m 0644 "$art/app_icon.png" "$tree/usr/share/pixmaps/ardeven-launcher.png"
build_package ardeven-launcher "$tree" "$(depends_of "$tree/usr/lib/ardeven-launcher/launcher")" \
  "window launcher and updater of the game client" \
  "Brings a game client folder up to the newest published update, verifies and repairs it, and starts the game (through Wine). Run ardeven-launcher GAME_FOLDER once; the menu entry then opens the launcher for that folder."

tree=$STAGE/ardeven-launcher-cli
put_program "$BUILD/src/cli/launcher-cli" "$tree/usr/bin/launcher-cli"
build_package ardeven-launcher-cli "$tree" "$(depends_of "$tree/usr/bin/launcher-cli")" \
  "the launcher's update, check and install without a window" \
  "launcher-cli --root GAME_FOLDER update|check|install FOLDER: the window launcher's operations on the terminal, for scripts and servers."

tree=$STAGE/ardeven-pcktool
put_program "$BUILD/tools/pcktool/pcktool" "$tree/usr/bin/pcktool"
build_package ardeven-pcktool "$tree" "$(depends_of "$tree/usr/bin/pcktool")" \
  "inspect and maintain the game's PCK archives" \
  "pcktool lists, extracts, verifies, compacts and re-keys PCK archives and adds files to them."

tree=$STAGE/ardeven-launcher-publish
put_program "$BUILD/tools/publish/launcher-publish" "$tree/usr/bin/launcher-publish"
install -D -m 0644 "$ROOT/packaging/launcher-publish-resign.service" \
  "$tree/lib/systemd/system/launcher-publish-resign.service"
install -D -m 0644 "$ROOT/packaging/launcher-publish-resign.timer" \
  "$tree/lib/systemd/system/launcher-publish-resign.timer"
install -D -m 0600 "$ROOT/packaging/launcher-publish.default" "$tree/etc/default/launcher-publish"
build_package ardeven-launcher-publish "$tree" "$(depends_of "$tree/usr/bin/launcher-publish")" \
  "build, sign and serve the game's update server tree" \
  "launcher-publish releases a client folder as the next update, signs the update documents and the launcher, and serves the tree. launcher-publish-resign.timer renews the signatures daily from the settings in /etc/default/launcher-publish."
