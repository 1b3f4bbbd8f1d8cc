# bash completion for vok: commands, their options, the member names of the
# container already typed (for cat, extract, diff, delete and rename's old
# name), base paths of split
# blobs, then files (for mount: containers, then the mount point).
# Installed as share/bash-completion/completions/vok.

# Offers at most this many member names: a larger container offers none, so
# that completion stays fast.
_VOK_MEMBERS_MAX=10000

# Undoes the shell's quoting of a word as typed: backslashes, '...' and "...".
_vok_dequote() {
  local word=$1 out='' quote='' c i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
    elif [[ $c == '\' ]] && [[ -z $quote || ${word:i+1:1} == [\"\\\$\`] ]]; then
      ((i++))
      out+=${word:i:1}
    elif [[ $c == '"' ]]; then
      if [[ -n $quote ]]; then quote=''; else quote='"'; fi
    elif [[ $c == "'" && -z $quote ]]; then
      quote="'"
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

# The member names of container $1, as 'vok list' prints them (escaped: a
# backslash doubled, other bytes as \xNN, which printf %b undoes), one a line.
_vok_members() {
  local listing count
  listing=$(vok list -- "$1" 2>/dev/null | cut -d' ' -f4- | awk '!seen[$0]++') || return
  count=$(printf '%s\n' "$listing" | grep -c .)
  ((count > 0 && count <= _VOK_MEMBERS_MAX)) || return
  printf '%s\n' "$listing"
}

_vok() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local command=${COMP_WORDS[1]:-}
  local options first=2
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W 'list check cat extract diff mount pack add delete rename blob --help --version' -- "$cur")
    return
  fi
  if [[ $command == blob ]]; then
    if ((COMP_CWORD == 2)); then
      mapfile -t COMPREPLY < <(compgen -W 'list check mount pack --help' -- "$cur")
      return
    fi
    command="blob ${COMP_WORDS[2]}"
    first=3
  fi
  local selection='--member= --wildcards --exclude= -T --files-from= --null --index='
  case $command in
    list) options="--json $selection" ;;
    "blob list") options='--json' ;;
    check | "blob check") options='--json --strict' ;;
    cat) options="$selection" ;;
    extract) options="-C --directory= -k --keep-old-files --skip-old-files -v --verbose $selection" ;;
    diff) options="-C --directory= --json $selection" ;;
    pack) options='-o --output= --force --pad -T --files-from= --null --name-tab -C --directory= --name= --transform= -q --quiet -v --verbose' ;;
    add) options='--force --pad -T --files-from= --null --name-tab -C --directory= --name= --transform= -q --quiet -v --verbose' ;;
    delete) options="--force -v --verbose $selection" ;;
    rename) options='--force -v --verbose' ;;
    "blob pack") options='--force' ;;
    mount | "blob mount") options='-f --foreground -d --debug -s --single-thread -o --options=' ;;
    *) options='' ;;
  esac
  # Values of options: directories, files.
  case $cur in
    --directory=*)
      mapfile -t COMPREPLY < <(compgen -d -P --directory= -- "${cur#--directory=}")
      return ;;
    --output=* | --files-from=*)
      mapfile -t COMPREPLY < <(compgen -f -P "${cur%%=*}=" -- "${cur#*=}")
      return ;;
  esac
  # libfuse's mount options, after -o.
  if [[ $command == *mount && ${COMP_WORDS[COMP_CWORD - 1]} == @(-o|--options) ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'allow_other allow_root auto_unmount' -- "$cur")
    return
  fi
  if [[ ${COMP_WORDS[COMP_CWORD - 1]} == @(-C|--directory) ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options --help --version" -- "$cur")
    [[ ${COMPREPLY[0]:-} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  # The operands so far, skipping options and the values of -C, -o and -T.
  local i word container='' operands=0
  for ((i = first; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == @(-C|-o|-T|--directory|--output|--files-from|--options) ]]; then
      ((i++))
      continue
    fi
    [[ $word == -* ]] && continue
    ((operands == 0)) && container=$word
    ((operands++))
  done
  case $command in
    cat | extract | diff | delete | rename)
      if ((operands >= 1)) && [[ $command != rename ]] || ((operands == 1)); then
        # Raw names, quoted once here (not again as file names), matched
        # against the word as it reads once its quoting is undone.
        # A word begun with a quote stays in that quote: readline keeps the
        # opening quote, and the name goes in as that quote reads it.
        local name raw quoted typed quote=''
        [[ $cur == [\'\"]* ]] && quote=${cur:0:1}
        typed=$(_vok_dequote "$cur")
        COMPREPLY=()
        while IFS= read -r name; do
          printf -v raw '%b' "$name"
          [[ $raw == "$typed"* ]] || continue
          if [[ $quote == "'" ]]; then
            quoted=${raw//\'/\'\\\'\'}
          elif [[ $quote == '"' ]]; then
            quoted=${raw//\\/\\\\}
            quoted=${quoted//\"/\\\"}
            quoted=${quoted//\$/\\\$}
            quoted=${quoted//\`/\\\`}
          else
            printf -v quoted '%q' "$raw"
          fi
          COMPREPLY+=("$quoted")
        done < <(_vok_members "$(_vok_dequote "$container")")
        compopt +o filenames 2>/dev/null
        return
      fi ;;
    "blob mount")
      # The base path, then the mount point.
      if ((operands >= 1)); then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
      fi ;&
    "blob list" | "blob check")
      # The base path: B for B.dat.
      local base
      COMPREPLY=()
      while IFS= read -r base; do COMPREPLY+=("${base%.dat}"); done < <(compgen -f -X '!*.dat' -- "$cur")
      # Directories: the slash comes from -o filenames.
      while IFS= read -r base; do COMPREPLY+=("$base"); done < <(compgen -d -- "$cur")
      compopt -o nospace 2>/dev/null
      return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _vok vok
