#!/bin/sh
# Fails when a module's code includes a header of a module it does not link: one folder of src/
# per module, its own files only (tests and test helpers may reach further).
# Usage: module_layers.sh SRC_DIR MODULE=USED,USED,... ...
src=$1
shift
status=0
for layer in "$@"; do
  module=${layer%%=*}
  allowed=" $module $(printf '%s' "${layer#*=}" | tr ',' ' ') "
  for file in "$src/$module"/*.cc "$src/$module"/*.h; do
    [ -e "$file" ] || continue
    case ${file##*/} in *test*) continue ;; esac
    for used in $(sed -n 's|^#include "\([a-z_]*\)/.*"|\1|p' "$file" | sort -u); do
      case $allowed in
        *" $used "*) ;;
        *)
          echo "${file#"$src"/} includes $used/, which $module does not link"
          status=1
          ;;
      esac
    done
  done
done
exit $status
