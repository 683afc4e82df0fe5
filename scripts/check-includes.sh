#!/usr/bin/env bash
# Fails, naming the file and line, when a source includes from a folder it may not use. The
# layers, from the bottom: core/ (the pure rules, Qt Core only); ui/ (widget classes) and jobs/
# (the running job), each over core/ and blind to the other, so that the worker cannot touch a
# widget; app/ (the application object and main) over all three.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

declare -A may_use=(
    [core]="core"
    [ui]="ui core"
    [jobs]="jobs core"
    [app]="app ui jobs core"
)
folders=(core ui jobs app)
status=0
checked=0
for folder in "${folders[@]}"; do
    mapfile -t files < <(git ls-files "$folder/*.cpp" "$folder/*.h")
    checked=$((checked + ${#files[@]}))
    for file in "${files[@]}"; do
        while IFS=: read -r line target text; do
            case " ${may_use[$folder]} " in
                *" $target "*) ;;
                *)
                    echo "$file:$line: $folder/ must not include from $target/: ${text#"${text%%[![:space:]]*}"}"
                    status=1
                    ;;
            esac
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" |
                 sed -E 's/^([0-9]+):(.*"([a-z_]+)\/.*)$/\1:\3:\2/' || true)
    done
done
if [ "$status" -eq 0 ]; then
    echo "includes: $checked files in ${folders[*]}: core under ui and jobs, which never meet, under app"
fi
exit "$status"
