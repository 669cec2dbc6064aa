#!/usr/bin/env bash
# The shell recipes of the README and the man page, run as they are written
# there (tests/lib/recipes.sh reads them out of the documents), over frames
# whose names break careless scripts: a leading blank, a leading dash, ": ",
# a tab, a newline, bytes that are not ASCII (UTF-8 and not), a quote. Each
# recipe must give what its document says, for every name; a recipe the
# documents mark that this test does not know fails it.
#
#   recipes_test.sh SOURCE_DIR PROGRAM FRAME
set -u
source_dir=$(realpath "$1")
program=$(realpath "$2")
frame=$(realpath "$3")
. "$(dirname "$0")/../lib/checks.sh"
. "$(dirname "$0")/../lib/recipes.sh"

work=$(mktemp -d /tmp/frame2bmp-recipes-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$program" "$work/bin/frame2bmp"
export PATH=$work/bin:$PATH
bitmap=$work/reference.BMP
frame2bmp -c "$frame" >"$bitmap" || die "the reference bitmap could not be made"

# shellcheck disable=SC2016 # a name with a dollar sign in it, not expanded
names=(plain.dat " lead.dat" -dash.dat "x: y.dat" $'t\tab.dat' $'new\nline.dat' $'vid\xc3\xa9o\xff.dat'
       "it's: 'q'.dat" '$HOME.dat')
known=(globs failed-frames loop)
# Run on a cluster of its own by tests/slurm/array_test.sh.
elsewhere=(slurm-submit)
documents=("$source_dir/README.md" "$source_dir/data/frame2bmp.1")

# A fresh folder FOLDER/frames holding every name, as a frame.
fresh() {
    { rm -rf "$1" && mkdir -p "$1/frames"; } || die "no folder $1"
    local name
    for name in "${names[@]}"; do cp "$frame" "$1/frames/$name"; done
}

# The names (in FOLDER, ending .dat) whose bitmap (.BMP beside, or in
# FOLDER2 when given) is not the reference bitmap.
wrong_bitmaps() {
    local name out
    for name in "${names[@]}"; do
        out=${2:-$1}/${name%.dat}.BMP
        cmp -s "$out" "$bitmap" || printf '%q ' "$name"
    done
}

# Runs the recipe text in bash in FOLDER; its status in $status, what it
# wrote in FOLDER/out.txt.
run_recipe() {
    (cd "$1" && bash -c "$2" sh) >"$1/out.txt" 2>&1 </dev/null
    status=$?
}

for document in "${documents[@]}"; do
    doc=${document#"$source_dir"/}
    while read -r name; do
        [[ " ${known[*]} ${elsewhere[*]} " == *" $name "* ]] || fail "$doc: the recipe $name is run by no test"
    done < <(recipe_names "$document")

    for name in "${known[@]}"; do
        text=$(recipe "$document" "$name")
        [ -n "$text" ] || continue
        dir=$work/$name
        fresh "$dir"
        case $name in
        globs)
            # No bitmap there yet, so nobody is asked: each line converts
            # every frame, and a line with -o bitmaps writes them all into
            # bitmaps/ too.
            run_recipe "$dir" "$text"
            wrong=$(wrong_bitmaps "$dir/frames")
            where="beside it"
            if [[ $text == *"-o bitmaps"* ]]; then
                wrong+=$(wrong_bitmaps "$dir/frames" "$dir/bitmaps")
                where="beside it and into bitmaps/"
            fi
            if [ "$status" -eq 0 ] && [ -z "$wrong" ]; then
                pass "$doc: $name: every frame converted, $where"
            else
                fail "$doc: $name: status $status; wrong bitmaps: $wrong; it said: $(head -c 2000 "$dir/out.txt")"
            fi ;;
        failed-frames)
            # Every name fails, one way or another, beside good frames and a
            # bitmap kept: the list holds exactly the names that failed, and
            # the run over it tries each of them once more. Then the same
            # from a first run over bare names in the frames' own folder,
            # those that begin with a dash first (the recipe's first line so
            # changed): the list then begins with one, as it is, and it must
            # stay a frame in the run again.
            for over in paths bare; do
                want=()
                run_in=$dir
                [ $over = paths ] || { fresh "$dir"; run_in=$dir/frames; }
                for n in "${names[@]}"; do
                    if [ $over = paths ]; then want+=("frames/$n"); else want+=("$n"); fi
                    case $n in
                        *lead*|*tab*) mkdir "$dir/frames/${n%.dat}.BMP" ;;   # Can't create file
                        *) truncate -s 1000 "$dir/frames/$n" ;;             # Read error
                    esac
                    cp "$frame" "$dir/frames/good $n"
                done
                cp "$frame" "$dir/frames/kept.dat"
                cp "$bitmap" "$dir/frames/kept.BMP"
                steps=$text
                [ $over = paths ] ||
                    steps="printf '%s\\0' -*.dat [!-]*.dat | xargs -0 frame2bmp -n -- 2>errors"$'\n'$(sed 1d <<<"$text")
                run_recipe "$run_in" "$steps"
                printf '%s\0' "${want[@]}" | sort -z >"$dir/want"
                sort -z "$run_in/again" >"$dir/got" 2>/dev/null
                again=$(grep -c '^frame2bmp: ' "$run_in/out.txt")
                if cmp -s "$dir/want" "$dir/got" && [ "$status" -eq 123 ] && [ "$again" -eq ${#want[@]} ]; then
                    pass "$doc: $name, over $over: the ${#want[@]} frames that failed, exactly, and run again"
                else
                    fail "$doc: $name, over $over: status $status, $again lines;" \
                         "listed: $(tr '\0' '|' <"$dir/got" | cat -A)" \
                         "wanted $(tr '\0' '|' <"$dir/want" | cat -A); it said: $(head -c 2000 "$run_in/out.txt")"
                fi
            done ;;
        loop)
            # Bitmaps there already: -f replaces every one.
            for n in "${names[@]}"; do echo old >"$dir/frames/${n%.dat}.BMP"; done
            run_recipe "$dir" "$text"
            wrong=$(wrong_bitmaps "$dir/frames")
            if [ "$status" -eq 0 ] && [ -z "$wrong" ]; then
                pass "$doc: $name: every bitmap replaced"
            else
                fail "$doc: $name: status $status; wrong bitmaps: $wrong; it said: $(head -c 2000 "$dir/out.txt")"
            fi ;;
        esac
    done
done

finish_report
