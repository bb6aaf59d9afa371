# SPDX-License-Identifier: GPL-3.0-or-later
# Bash completion for tessary-cli: commands, their options, and disk ids and
# group paths read from the catalogue by tessary-cli itself.

# The database folder the command line names (--db), else the one the
# settings name, else the default one; empty when it holds no catalogue, so
# that completing never makes a catalogue where there was none.
_tessary_cli_database() {
    local db="" ini="" i w
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --db) db=${COMP_WORDS[i + 1]} ;;
            --db=*) db=${w#--db=} ;;
            --ini) ini=${COMP_WORDS[i + 1]} ;;
            --ini=*) ini=${w#--ini=} ;;
            /i=*) ini=${w#/i=} ;;
        esac
    done
    db=${db/#\~/$HOME}
    ini=${ini/#\~/$HOME}
    if [[ -z $db ]]; then
        local config=${XDG_CONFIG_HOME:-$HOME/.config}
        [[ $config == /* ]] || config=$HOME/.config
        [[ -n $ini ]] || ini=$config/tessary/tessary.ini
        if [[ -r $ini ]]; then
            db=$(sed -n 's/^[[:space:]]*Database_Path[[:space:]]*=[[:space:]]*//p' "$ini" 2>/dev/null | tr -d '\r' | head -n 1)
        fi
        if [[ -z $db ]]; then
            local data=${XDG_DATA_HOME:-$HOME/.local/share}
            [[ $data == /* ]] || data=$HOME/.local/share
            db=$data/tessary/DB
        fi
    fi
    if [[ -f $db/v.dat || -f $db/cd.dat || -f $db/group.dat ]]; then
        printf '%s\n' "$db"
    fi
}

# Runs tessary-cli on the catalogue of the command line; prints nothing when
# there is no catalogue.
_tessary_cli_query() {
    local db
    db=$(_tessary_cli_database)
    [[ -n $db ]] || return 0
    "${COMP_WORDS[0]}" --db "$db" "$@" 2>/dev/null
}

_tessary_cli_disk_ids() {
    local ids
    ids=$(_tessary_cli_query disks | cut -f1)
    COMPREPLY+=($(compgen -W "$ids" -- "$1"))
}

_tessary_cli_group_ids() {
    local ids
    ids=$(_tessary_cli_query groups | cut -f1)
    COMPREPLY+=($(compgen -W "$ids" -- "$1"))
}

# Group paths are offered quoted for the shell ("Music\\Rock"); the word
# typed so far is matched without its quoting. Group ids are offered too.
_tessary_cli_groups() {
    local cur=$1 typed=$1 line id path
    typed=${typed#\'}
    typed=${typed#\"}
    typed=${typed//\\\\/\\}
    local -a paths=()
    while IFS=$'\t' read -r id _ path _; do
        [[ -n $id ]] || continue
        # The listing writes a backslash inside a field as "\\".
        path=${path//\\\\/\\}
        if [[ $cur =~ ^[0-9]+$ && $id == "$cur"* ]]; then
            COMPREPLY+=("$id")
        fi
        if [[ ${path,,} == "${typed,,}"* ]]; then
            paths+=("$path")
        fi
    done < <(_tessary_cli_query groups)
    local p
    for p in "${paths[@]}"; do
        COMPREPLY+=("$(printf '%q' "$p")")
    done
}

# The options of a command (and sub-command), as its own help lists them: in
# its usage lines, in the lines that describe an option, and "-o FILE"
# anywhere. The global options are offered before the command only.
_tessary_cli_command_options() {
    local help
    help=$("${COMP_WORDS[0]}" "$@" --help 2>/dev/null)
    {
        grep -E '^Usage:|^[[:space:]]+(tessary-cli|\[|-)' <<<"$help" |
            grep -oE -- '(^|[[:space:],|[])--[a-z][a-z-]*\b'
        grep -oE -- '(^|[[:space:]])-o FILE' <<<"$help" | sed 's/ FILE//'
    } | tr -d '[ ,|\t' | grep -vxE -- '--(yes|db|ini)' | sort -u
}

_tessary_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local cword=$COMP_CWORD
    COMPREPLY=()

    # Find the command: the first word after the global options.
    local i w command="" command_at=0
    for ((i = 1; i < cword; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --db | --ini) ((i++)) ;;
            -*) ;;
            /i=*) ;;
            *) command=$w; command_at=$i; break ;;
        esac
    done

    if [[ -z $command ]]; then
        case $prev in
            --db) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
            --ini) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--db --ini --json --yes --help --version" -- "$cur"))
        else
            local commands
            commands=$("${COMP_WORDS[0]}" --help 2>/dev/null |
                sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    # The sub-command of commands that have them.
    local sub="" sub_at=0
    case $command in
        group | loan | borrower | location | disk | exchange | report | index)
            for ((i = command_at + 1; i < cword; i++)); do
                [[ ${COMP_WORDS[i]} == -* ]] && continue
                sub=${COMP_WORDS[i]}; sub_at=$i; break
            done
            if [[ -z $sub && $cur != -* ]]; then
                local subs
                case $command in
                    group) subs="add rename rm" ;;
                    loan) subs="add return rm" ;;
                    borrower | location) subs="add rename rm ls" ;;
                    disk) subs="set set-location" ;;
                    exchange) subs="export list import" ;;
                    report) subs="disks space" ;;
                    index) subs="status rebuild" ;;
                esac
                COMPREPLY=($(compgen -W "$subs" -- "$cur"))
                return
            fi
            ;;
    esac

    # Values of options.
    case $prev in
        --group | --in-group)
            _tessary_cli_groups "$cur"; return ;;
        --in-disk | --disk)
            _tessary_cli_disk_ids "$cur"; return ;;
        -o | --import)
            compopt -o filenames 2>/dev/null
            # cover-info writes into a folder; the others write a file.
            if [[ $command == cover-info ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return ;;
        --password-file | --cert | --key)
            compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --folder)
            compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --sort)
            COMPREPLY=($(compgen -W "name size type date" -- "$cur")); return ;;
        --by)
            COMPREPLY=($(compgen -W "crc name size" -- "$cur")); return ;;
        --name | --description | --media | --code | --location | --query | --disk-name | \
            --specimen | --type | --after | --before | --size-max | --size | --size-min | \
            --text | --columns | --borrower | --start | --due | --days | --comment | --date | \
            --price | --barcode | --exclude | --min-size | --prop | --server | --pick | --show | \
            --listen | --threads | --timeout)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_tessary_cli_command_options "$command" $sub) --help" -- "$cur"))
        return
    fi

    # Positional arguments: count those before the word being completed.
    local n=0 first=$((sub_at > 0 ? sub_at + 1 : command_at + 1))
    for ((i = first; i < cword; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --*=*) ;;
            --name | --group | --description | --media | --code | --location | --import | \
                --folder | --sort | -o | --query | --disk-name | --specimen | --type | --after | \
                --before | --size-max | --size | --size-min | --text | --in-group | --in-disk | \
                --columns | --borrower | --start | --due | --days | --comment | --date | \
                --disk | --price | --barcode | --exclude | --by | --min-size | --server | --pick | \
                --show | --listen | --password-file | --cert | --key | --threads | --timeout) ((i++)) ;;
            --prop) ((i += 3)) ;;
            -*) ;;
            *) ((n++)) ;;
        esac
    done

    case $command in
        add | export-tables | mount)
            compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")) ;;
        backup | restore)
            compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
        info | body | ls | props | cddb)
            ((n == 0)) && _tessary_cli_disk_ids "$cur" ;;
        cover-info)
            _tessary_cli_disk_ids "$cur" ;;
        verify)
            if ((n == 0)); then
                _tessary_cli_disk_ids "$cur"
            elif ((n == 1)); then
                compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur"))
            fi ;;
        rm | index)
            _tessary_cli_disk_ids "$cur" ;;
        locate)
            if ((n == 0)); then
                _tessary_cli_disk_ids "$cur"
            elif ((n == 2)); then
                compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur"))
            fi ;;
        group)
            if [[ $sub == rename || $sub == rm ]]; then
                ((n == 0)) && _tessary_cli_group_ids "$cur"
            elif [[ $sub == add ]]; then
                ((n == 0)) && _tessary_cli_groups "$cur"
            fi ;;
        loan)
            [[ $sub == add ]] && _tessary_cli_disk_ids "$cur" ;;
        disk)
            _tessary_cli_disk_ids "$cur" ;;
        exchange)
            if ((n == 0)); then
                compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur"))
            elif [[ $sub == export ]]; then
                _tessary_cli_disk_ids "$cur"
            fi ;;
    esac
}

complete -F _tessary_cli tessary-cli
