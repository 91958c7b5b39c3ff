# bash completion for kepxfm: subcommands, their options, and the words
# those options take; file names everywhere else.
_kepxfm() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local subcommands="orient scale crop rotate distort convert info help"
    local formats="bmp png tiff gif jpeg pnm"
    local colours="black white red green lime blue yellow cyan magenta gray silver orange purple navy maroon olive teal"
    local subcommand="" i
    for ((i = 1; i < cword; i++)); do
        case " $subcommands " in *" ${words[i]} "*) subcommand=${words[i]}; break ;; esac
    done
    if [[ -z $subcommand ]]; then
        COMPREPLY=($(compgen -W "$subcommands --help --version" -- "$cur"))
        return
    fi
    case $prev in
        -f | --format | --input-format) COMPREPLY=($(compgen -W "$formats" -- "$cur")); return ;;
        --compression) COMPREPLY=($(compgen -W "none lzw deflate packbits jpeg g4" -- "$cur")); return ;;
        -m | --method) COMPREPLY=($(compgen -W "nearest smooth" -- "$cur")); return ;;
        -p | --pivot)
            COMPREPLY=($(compgen -W "top-left top top-right left centre right bottom-left bottom bottom-right" -- "$cur"))
            return ;;
        --canvas) COMPREPLY=($(compgen -W "shape source" -- "$cur")); return ;;
        --background) COMPREPLY=($(compgen -W "$colours" -- "$cur")); return ;;
        --quality | --level | -j | --jobs) return ;;
        orient) COMPREPLY=($(compgen -W "mirror flip transpose turn-left turn-right half" -- "$cur")); return ;;
        help) COMPREPLY=($(compgen -W "$subcommands exit-codes" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        local common="-o --output -f --format --input-format --quality --compression --level --lossless --interlace --progressive -j --jobs -q --quiet --progress --help"
        case $subcommand in
            scale) common+=" -m --method" ;;
            rotate) common+=" -p --pivot --background" ;;
            distort) common+=" --background --canvas" ;;
            info) common="--input-format -j --jobs -q --quiet --progress --help" ;;
            help) common="" ;;
        esac
        COMPREPLY=($(compgen -W "$common" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _kepxfm kepxfm
