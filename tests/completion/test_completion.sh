#!/usr/bin/env bash
# The bash completion of rezpatcher, on a table of command lines: what it
# offers at the last word, in a folder with one sub-folder and one file.
set -u
completion=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir game && touch game.rez
# shellcheck source=/dev/null
source "$completion"

failed=0
# Each row: the words typed (the last one being completed) | what is offered.
while IFS='|' read -r typed want; do
    read -r -a COMP_WORDS <<< "$typed"
    [[ $typed == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _rezpatcher
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ "${got% }" != "$want" ]]; then
        echo "FAIL: '$typed' offers '${got% }', expected '$want'"
        failed=1
    fi
done <<'ROWS'
rezpatcher |-dr -l -lr -pr -rd -xr
rezpatcher -r|-rd
rezpatcher -l|-l -lr
rezpatcher -x|-xr
rezpatcher -dr |game
rezpatcher -dr game/ |game game.rez
rezpatcher -dr game/ g|game game.rez
rezpatcher -dr game/ a.rez |-dr -l -lr -pr -rd -xr
rezpatcher -rd |game game.rez
rezpatcher -rd game.rez |game
rezpatcher -lr |game game.rez
rezpatcher -lr game.rez -|-dr -l -lr -pr -rd -xr
rezpatcher -l -rd game.rez |game
rezpatcher -p|-pr
rezpatcher -pr |game game.rez
rezpatcher -pr game.rez |game
rezpatcher -pr game.rez game/ |game game.rez
rezpatcher -pr game.rez game/ new.rez |-dr -l -lr -pr -rd -xr
rezpatcher -xr |game game.rez
rezpatcher -xr game.rez |
rezpatcher -xr game.rez textures/ |game
rezpatcher -xr game.rez textures/ out/ |-dr -l -lr -pr -rd -xr
rezpatcher -x |-dr -l -lr -pr -rd -xr
ROWS
exit $failed
