# shellcheck shell=bash
# The shell recipes of the documents, as written there, for the tests that
# run them. Sourced, not run.
#
# A recipe is marked in its document by the line before it:
#   Markdown:  <!-- recipe: NAME -->, then a ```sh block
#   man page:  .\" recipe: NAME, then the lines between .nf and .fi, where
#              \- is a minus and \e a backslash (the only escapes allowed)

# The names of the recipes FILE marks, one a line.
recipe_names() {
    sed -n -E 's/^(<!-- recipe: ([a-z-]+) -->|\.\\" recipe: ([a-z-]+))$/\2\3/p' "$1"
}

# The recipe NAME of FILE, as a reader would copy it.
recipe() {
    local file=$1 name=$2
    case $file in
        *.md)
            awk -v marker="<!-- recipe: $name -->" '
                $0 == marker { found = 1; next }
                found == 1 && /^```sh$/ { found = 2; next }
                found == 2 && /^```$/ { exit }
                found == 2 { print }' "$file" ;;
        *)
            awk -v marker=".\\\\\" recipe: $name" '
                $0 == marker { found = 1; next }
                found == 1 && $0 == ".nf" { found = 2; next }
                found == 2 && $0 == ".fi" { exit }
                found == 2 { print }' "$file" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g' ;;
    esac
}
