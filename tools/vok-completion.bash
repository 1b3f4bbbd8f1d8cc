# bash completion for vok: commands, their options, then files.
# Installed as share/bash-completion/completions/vok.

_vok() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local command=${COMP_WORDS[1]:-}
  local options
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W 'list check cat extract pack blob --help --version' -- "$cur")
    return
  fi
  if [[ $command == blob ]]; then
    if ((COMP_CWORD == 2)); then
      mapfile -t COMPREPLY < <(compgen -W 'list check pack --help' -- "$cur")
      return
    fi
    command="blob ${COMP_WORDS[2]}"
  fi
  case $command in
    list | "blob list") options='--json' ;;
    check | "blob check") options='--json --strict' ;;
    extract) options='-C --directory -k --keep-old-files -v --verbose' ;;
    pack) options='-o --output --force --pad' ;;
    "blob pack") options='--force' ;;
    *) options='' ;;
  esac
  if [[ ${COMP_WORDS[COMP_CWORD - 1]} == @(-C|--directory) ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options --help --version" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _vok vok
