#!/usr/bin/env bash
# Writes modhost's manual page and its bash completion from modhost's own
# help, so that neither can drift from the program:
#   modhost-help.sh MODHOST OUT_DIR
# gives OUT_DIR/modhost.1.gz (help2man over `modhost --help` and
# `--version`, with a COMMANDS section made of each `modhost COMMAND --help`)
# and OUT_DIR/modhost (the completion: the commands, each command's options,
# and folders or files for its arguments as its usage line names them).
# The page's date is SOURCE_DATE_EPOCH's when it is set.
set -euo pipefail
modhost=$1 out=$2
mkdir -p "$out"
# Defaults that name the user's own folders are written as a user reads
# them (~/.cache/...), not as the build machine's user has them.
unset XDG_CACHE_HOME
export HOME="~"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# The command names, from the "Subcommands:" block of the main help.
commands=$("$modhost" --help | awk '/^Subcommands:/ {on = 1; next} on && /^[^ ]/ {on = 0} on && NF {print $1}')
[ -n "$commands" ] || { echo "modhost-help: no commands in $modhost --help" >&2; exit 1; }

# One command's help without the exit status table, which the main help
# already gives once.
command_help() { "$modhost" "$1" --help | sed '/^Exit status:/,$d'; }

# Options and positionals as help2man writes them: each entry of a block
# ("  NAME   text", the text in the column after the names or on the next
# line) becomes .TP / name / text; the other lines are paragraphs.
roff_of_help() {
  awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function flush() {
      if (name != "") { printf ".TP\n\\fB%s\\fR\n%s\n", esc(name), esc(text) }
      name = ""; text = ""
    }
    /^Usage: / { flush(); sub(/^Usage: /, ""); printf ".PP\n\\fB%s\\fR\n", esc($0); next }
    /^[^ ].*:$/ { flush(); printf ".PP\n%s\n", esc($0); next }
    /^                             / { sub(/^ +/, ""); text = (text == "" ? $0 : text " " $0); next }
    /^  [^ ]/ {
      flush(); line = substr($0, 3)
      if (match(line, /  +[^ ]/)) { name = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH - 1) }
      else { name = line }
      next
    }
    NF { flush(); printf ".PP\n%s\n", esc($0) }
    END { flush() }'
}

{
  echo "[COMMANDS]"
  for c in $commands; do
    echo ".SS $c"
    command_help "$c" | roff_of_help
  done
  echo "[SEE ALSO]"
  echo "The plug-in and the files it needs are in"
  echo ".IR /usr/lib/*/moddecoder/plugins/ ;"
  echo "modhost loads them from the folder beside its own."
} >"$work/commands.h2m"

help2man --no-info --no-discard-stderr --include="$work/commands.h2m" \
  --name="describe, scan, render and play tracker modules through the decoder plug-in" \
  --section=1 --version-string="$("$modhost" --version | head -1 | awk '{print $NF}')" --output="$work/modhost.1" "$modhost"
# The help's exit status table is the page's EXIT STATUS section.
sed 's/^\.SS "Exit status:"$/.SH "EXIT STATUS"/' "$work/modhost.1" | gzip -n -9 >"$out/modhost.1.gz"

# Every spelling in the option column of a help text's "Options:" block.
option_names() {
  awk '/^Options:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  -/ {print $1}' <<<"$1" | tr ',' '\n' | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//'
}

# The completion: per command its options (every spelling in the option
# column) and what its positional arguments are (FOLDER: folders, FILE:
# files, anything else such as WORDS: nothing to complete).
{
  echo "# bash completion for modhost; written from modhost's own help by"
  echo "# packaging/modhost-help.sh."
  echo "_modhost() {"
  echo '    local cur prev words cword'
  echo '    _init_completion || return'
  echo "    local commands=\"$(echo $commands)\""
  echo '    local command="" i'
  echo '    for ((i = 1; i < cword; i++)); do'
  echo '        case ${words[i]} in -*) ;; *) command=${words[i]}; break ;; esac'
  echo '    done'
  echo '    if [[ -z $command ]]; then'
  echo "        COMPREPLY=(\$(compgen -W \"\$commands $(option_names "$("$modhost" --help)")\" -- \"\$cur\"))"
  echo '        return'
  echo '    fi'
  echo '    local options="" arguments=""'
  echo '    case $command in'
  for c in $commands; do
    help=$(command_help "$c")
    options=$(option_names "$help")
    positional=$(awk '/^Positionals:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  [^ ]/ {print $1; exit}' <<<"$help")
    case "$positional" in
      FOLDER*) arguments=folders ;;
      FILE*) arguments=files ;;
      *) arguments=none ;;
    esac
    echo "        $c) options=\"$options\" arguments=$arguments ;;"
  done
  echo '    esac'
  echo '    if [[ $cur == -* ]]; then'
  echo '        COMPREPLY=($(compgen -W "$options" -- "$cur"))'
  echo '        return'
  echo '    fi'
  echo '    case $arguments in'
  echo '        folders) _filedir -d ;;'
  echo '        files) _filedir ;;'
  echo '    esac'
  echo '}'
  echo 'complete -F _modhost modhost'
} >"$out/modhost"
