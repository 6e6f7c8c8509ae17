#!/bin/sh
# A replay given an input it may not read says why, as an ordinary user meets it (root reads
# every file, so it runs the replay as one).
#   UnreadableInput.sh <replay program>
set -u
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
input="$folder/finding"
printf 'x' > "$input" && chmod 000 "$input"
run=""
if [ "$(id -u)" = 0 ]; then
  command -v setpriv > /dev/null || { echo "no setpriv to run as a user"; exit 77; }
  chmod 755 "$folder"
  run="setpriv --reuid=1234 --regid=1234 --clear-groups"
fi
said=$($run "$1" "$input" 2>&1 >/dev/null)
status=$?
echo "$said"
[ "$status" -ne 0 ] && [ "$said" = "$input: could not be read: Permission denied" ]
