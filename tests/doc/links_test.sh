#!/bin/sh
# Every relative link of the given Markdown files must name a file of the tree,
# and a link to a heading (file.md#anchor or #anchor) must name one that exists.
# A move of text between documents breaks exactly these.
#   links_test.sh ROOT FILE...   (FILE relative to ROOT)
set -u
root=$1
shift
status=0

# The anchors of a document's headings, as Markdown renderers make them:
# lower case, punctuation dropped, blanks turned into hyphens.
anchors() {
    awk '/^```/ { fence = !fence; next } !fence && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
        tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

for f in "$@"; do
    if [ ! -f "$root/$f" ]; then
        echo "$f: no such document"
        status=1
        continue
    fi
    dir=$(dirname "$f")
    # Links outside fenced code blocks: the text between "](" and ")".
    links=$(awk '/^```/ { fence = !fence; next } !fence' "$root/$f" |
        grep -o '\](\([^)]*\))' | sed -e 's/^](//' -e 's/)$//')
    for link in $links; do
        case $link in
        http://* | https://* | mailto:*) continue ;;
        esac
        path=${link%%#*}
        anchor=
        case $link in *'#'*) anchor=${link#*#} ;; esac
        if [ -z "$path" ]; then
            target=$f
        else
            target=$dir/$path
        fi
        if [ ! -e "$root/$target" ]; then
            echo "$f: link $link: $target does not exist"
            status=1
            continue
        fi
        if [ -n "$anchor" ] && ! anchors "$root/$target" | grep -qx -- "$anchor"; then
            echo "$f: link $link: $target has no heading #$anchor"
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "every link resolves ($# documents)"
exit $status
