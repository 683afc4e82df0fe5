#!/usr/bin/env bash
# Fails, naming the file and line, when a source includes from a layer above its own. The
# layers, from the bottom: core/ (Qt Core only), ui/ (widget classes), app/ (the application
# object and main). A layer may include from itself and from the layers below it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

layers=(core ui app)
status=0
checked=0
for index in "${!layers[@]}"; do
    layer=${layers[$index]}
    above=("${layers[@]:index+1}")
    mapfile -t files < <(git ls-files "$layer/*.cpp" "$layer/*.h")
    checked=$((checked + ${#files[@]}))
    [ "${#above[@]}" -eq 0 ] && continue
    pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($(IFS='|'; echo "${above[*]}"))/"
    for file in "${files[@]}"; do
        while IFS=: read -r line text; do
            echo "$file:$line: $layer/ must not include from a layer above it: ${text#"${text%%[![:space:]]*}"}"
            status=1
        done < <(grep -nE "$pattern" "$file" || true)
    done
done
if [ "$status" -eq 0 ]; then
    echo "includes: $checked files in ${layers[*]} include only from their own layer or below"
fi
exit "$status"
